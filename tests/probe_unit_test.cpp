// ds2782-probe in process, on a bench of the test's own: what it does to
// the bus, and that --record runs the program's own access sequence.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "bench.h"
#include "bench_port.h"
#include "bus_monitor.h"
#include "line_trace.h"
#include "probe.h"
#include "process.h"
#include "temp_dir.h"

namespace {

struct Watched {
    bench::Bench bench;
    bench::LineTrace trace;
    bench::BusMonitor monitor;
    std::string out;
    int status = -1;

    Watched() : bench({}, true)
    {
        bench.add_observer(&trace);
        bench.add_observer(&monitor);
    }

    void run(FILE* record = nullptr)
    {
        probe_bench::attach(&bench);
        testing::internal::CaptureStdout();
        status = probe::run_probe(record, "record.vcd");
        fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        probe_bench::attach(nullptr);
    }
};

// The checks pull SDA low with SCL released and let it go: a START and a
// STOP. SCL never moves, and no write clears bits 2 to 7.
TEST(ProbeOnTheBus, NeverClocksSclAndSendsOnlyAStartAndAStop)
{
    Watched w;
    w.run();
    ASSERT_EQ(w.status, 0) << w.out;
    for (const bench::LineLevels& l : w.trace.changes())
        EXPECT_TRUE(l.scl) << "SCL low at " << l.time_ns << " ns";
    const auto& events = w.monitor.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, bench::BusEvent::start);
    EXPECT_EQ(events[1].kind, bench::BusEvent::stop);

    std::set<unsigned> written;
    std::size_t data_reads = 0;
    for (const bench::Access& a : w.bench.recorder().log()) {
        if (a.kind == bench::Access::write)
            written.insert(a.value);
        else if (a.port == bench::DATA_REGISTER)
            data_reads++;
    }
    EXPECT_EQ(written, (std::set<unsigned>{0xFC, 0xFE}));  // released; SDA held low
    EXPECT_EQ(data_reads, 1u);                             // the read-back
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The recorded run is the program's: the same accesses, in the same order,
// as ds2782-sim's port log of the real program shows them.
TEST(ProbeOnTheBus, RecordRunsTheProgramsOwnAccessSequence)
{
    TempDir dir;
    std::string vcd = dir.file("record.vcd");
    std::string log = dir.file("program.log");
    ProcessResult sim = run_process({DS2782_SIM, "--port-log", log});
    ASSERT_EQ(sim.status, 0) << sim.err;
    std::vector<std::string> program = split_lines(read_file(log));
    ASSERT_EQ(program.size(), 348u);

    Watched w;
    FILE* f = fopen(vcd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    w.run(f);
    fclose(f);
    const auto& accesses = w.bench.recorder().log();
    ASSERT_GE(accesses.size(), program.size());
    std::vector<std::string> tail;
    for (std::size_t i = accesses.size() - program.size(); i < accesses.size(); i++) {
        char line[16];
        snprintf(line, sizeof line, "%c %04X %02X", accesses[i].kind == bench::Access::write ? 'W' : 'R',
                 static_cast<unsigned>(accesses[i].port), accesses[i].value);
        tail.push_back(line);
    }
    EXPECT_EQ(tail, program);
    EXPECT_NE(w.out.find("recorded the program's transaction: 348 port accesses in 348000 ns"), std::string::npos)
        << w.out;
    EXPECT_NE(w.out.find("transfer: w1@0x32 0x0a r2 = 0x19 0x60"), std::string::npos) << w.out;
}

}  // namespace
