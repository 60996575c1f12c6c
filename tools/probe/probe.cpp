// The probe's run: its checks in the order a bring-up engineer asks them,
// and what they found.
#include "probe.h"

#include <cstdio>
#include <string>
#include <vector>

#include "probe_checks.h"
#include "tool_support.h"

namespace probe {

namespace {

std::vector<Finding> found;
int problems = 0;

int warnings = 0;

}  // namespace

// One problem, one line: what was seen and what it means for the wiring,
// with the finding's id. The report so far goes out first, so that with
// both streams in one file the Error line follows what it is about.
void finding(const char* id, const std::string& text)
{
    fflush(stdout);
    fprintf(stderr, "Error [%s]: %s\n", id, text.c_str());
    found.push_back({id, true, text, Severity::error});
    problems++;
}

// A risk that does not stop the program reading right: a Warning line of
// the report (standard output: standard error carries only what fails the
// run), and the run still passes.
void warning(const char* id, const std::string& text)
{
    printf("Warning [%s]: %s\n", id, text.c_str());
    found.push_back({id, false, text, Severity::warning});
    warnings++;
}

// Something the probe saw and dealt with: a line of the report.
void note(const char* id, const std::string& text)
{
    printf("%s\n", text.c_str());
    found.push_back({id, false, text, Severity::note});
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}


const char* severity_name(Severity severity)
{
    return severity == Severity::error ? "error" : severity == Severity::warning ? "warning" : "note";
}

const std::vector<Finding>& findings()
{
    return found;
}

int run_probe(const Options& options)
{
    found.clear();
    problems = 0;
    warnings = 0;
    route_to_port(nullptr);
    if (!port_answers())
        return 1;  // nothing more to ask of a port that is not there
    if (check_bus())
        check_chip(options.scan);
    predict(measure_access_time(), options.wiring);
    if (options.record != nullptr) {
        const Recording& recorded = record_transaction(options.record, options.record_path);
        if (options.reports.html != nullptr || options.reports.json != nullptr)
            write_probe_reports(options.reports, recorded, found, {recorded_output, recorded_status});
    }
    // Sound only with no Error; warnings are said, and pass.
    if (problems == 0 && warnings > 0)
        printf("%d warning%s, none that stops a reading: see the Warning lines\n", warnings, warnings == 1 ? "" : "s");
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
