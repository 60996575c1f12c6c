#include "program_run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "temperature_test.h"

ProgramRun run_program_on(bench::Bench& bench)
{
    bench::attach(&bench);
    testing::internal::CaptureStdout();
    int status = run_temperature_test();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    bench::attach(nullptr);
    return {out, status};
}

std::string expected_output(const std::string& messages, const char* high, const char* low,
                            const char* degrees)
{
    return "DS2782 I2C Test Routine \n" + messages + "temp byte high " + high + ", low " + low +
           " \n" + "temp is " + degrees + " degrees C \n";
}
