// The probe's run: its checks in the order a bring-up engineer asks them,
// and what they found.
#include "probe.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "probe_checks.h"

namespace probe {

namespace {

std::vector<Finding> found;
int problems = 0;

}  // namespace

// One problem, one line: what was seen and what it means for the wiring.
// The report so far goes out first, so that with both streams in one file
// the Error line follows what it is about.
void finding(const char* id, const std::string& text)
{
    fflush(stdout);
    fprintf(stderr, "Error: %s\n", text.c_str());
    found.push_back({id, true, text});
    problems++;
}

// Something the probe saw and dealt with: a line of the report.
void note(const char* id, const std::string& text)
{
    printf("%s\n", text.c_str());
    found.push_back({id, false, text});
}

// The program prints its own lines; here they would only mislead. With
// into, they go there instead of nowhere.
int quiet_stdout(FILE* into)
{
    fflush(stdout);
#ifdef _WIN32
    FILE* null = into != nullptr ? nullptr : fopen("NUL", "w");
#else
    FILE* null = into != nullptr ? nullptr : fopen("/dev/null", "w");
#endif
    FILE* to = into != nullptr ? into : null;
    int saved = to != nullptr ? dup(fileno(stdout)) : -1;
    if (saved >= 0)
        dup2(fileno(to), fileno(stdout));
    if (null != nullptr)
        fclose(null);
    return saved;
}

void restore_stdout(int saved)
{
    fflush(stdout);
    if (saved < 0)
        return;
    dup2(saved, fileno(stdout));
    close(saved);
}

namespace {

// The problems' texts, as the reports list them.
std::vector<std::string> problem_texts()
{
    std::vector<std::string> texts;
    for (const Finding& f : found)
        if (f.problem)
            texts.push_back(f.text);
    return texts;
}

}  // namespace

const std::vector<Finding>& findings()
{
    return found;
}

int run_probe(const Options& options)
{
    found.clear();
    problems = 0;
    route_to_port(nullptr);
    if (!port_answers())
        return 1;  // nothing more to ask of a port that is not there
    if (check_bus())
        check_chip(options.scan);
    predict(measure_access_time(), options.wiring);
    if (options.record != nullptr) {
        const Recording& recorded = record_transaction(options.record, options.record_path);
        if (options.reports.html != nullptr || options.reports.json != nullptr)
            write_probe_reports(options.reports, recorded, problem_texts());
    }
    if (problems == 0)
        printf("the adapter looks sound\n");
    else
        printf("%d problem%s found: see the Error lines\n", problems, problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
}

int run_probe(FILE* record, const char* record_path)
{
    Options options;
    options.record = record;
    options.record_path = record_path;
    return run_probe(options);
}

}  // namespace probe
