/*
 * Turns one finished run into a report, as JSON or as an HTML page, written to a stream piece by
 * piece. Each entry point first has the reading judged from the decode, the printed lines and the
 * chip's registers, then passes that one result and the run's monitor to helpers that print a
 * section each. The order of the calls is therefore the order of the document, and the JSON
 * helpers also write the commas between sections. Nothing is kept from one report to the next. The
 * monitor must be set for both forms and the trace for the page, since both pointers are
 * dereferenced; the port log may be null.
 */
#include "run_report.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "waveform_svg.h"

namespace bench {

namespace {

// Runs in step with MODE_KEYS: the same index gives a mode and its JSON key. json_timing() walks
// both with a bound of 2, so a new mode needs an entry in each and a larger bound there.
const SpeedMode* const MODES[] = {&STANDARD_MODE, &FAST_MODE};
const char* const MODE_KEYS[] = {"standard", "fast"};

const char* event_kind(BusEvent::Kind kind)
{
    // There is no default case, so a compiler that checks switches can point at a kind added
    // later. The return below it serves a value outside the enumeration.
    switch (kind) {
    case BusEvent::start:
        return "start";
    case BusEvent::repeated_start:
        return "repeated_start";
    case BusEvent::stop:
        return "stop";
    case BusEvent::address:
        return "address";
    case BusEvent::data:
        return "data";
    }
    return "data";
}

const char* error_kind(BusError::Kind kind)
{
    // These words are values in the JSON, so renaming one changes what a script reading the report
    // sees.
    switch (kind) {
    case BusError::line_stuck:
        return "line_stuck";
    case BusError::no_start:
        return "no_start";
    case BusError::cut_off:
        return "cut_off";
    case BusError::open_at_end:
        return "open_at_end";
    }
    return "cut_off";
}

// "meets", "fails" or "cannot_show", from the verdict's own words.
const char* mode_verdict(const std::string& verdict)
{
    // rfind(word, 0) == 0 holds only when the text begins with the word. Whatever begins otherwise
    // becomes "cannot_show", so a change to the opening words of timing_verdict() must be made
    // here as well.
    return verdict.rfind("meets", 0) == 0 ? "meets" : verdict.rfind("fails", 0) == 0 ? "fails" : "cannot_show";
}

const char* row_verdict(const TimingRow& r, bool fails)
{
    // The failure is tested before the sighting: a row flagged as failing says "fails" even when
    // it has no measured value, and "not_seen" is left for rows that do not fail.
    return fails ? "fails" : r.seen ? "meets" : "not_seen";
}

bool is_edge(const TimingRow& r)
{
    // Only an edge row names its line in the reports; for the other rows place.sda is not looked
    // at.
    return r.edge;
}

// --- JSON ----------------------------------------------------------------

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    // The unsigned type matters: as a signed char a UTF-8 byte such as 0xC2 would be negative,
    // pass the test for below 0x20 and be escaped as a control character. As it is, such bytes go
    // through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A value as JSON writes it: whole numbers without a fraction.
std::string json_number(double value)
{
    char text[32];
    // Below 1e15 a double holds every whole number exactly, and the text fits the buffer. So 400
    // gives "400" and 25.375 gives "25.375"; three decimals are enough for any count of 0.125
    // degrees, while finer values are rounded.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        snprintf(text, sizeof text, "%.0f", value);
    else
        snprintf(text, sizeof text, "%.3f", value);
    return text;
}

void json_events(FILE* out, const BusMonitor& m)
{
    fputs("  \"events\": [", out);
    // Empty before the first entry and "," after it, which puts commas between entries only. At
    // the end it also tells whether anything was written, so that an empty list closes as [] on
    // one line.
    const char* comma = "";
    const std::vector<BusEvent>& events = m.events();
    for (std::size_t i = 0; i < events.size(); i++) {
        const BusEvent& e = events[i];
        fprintf(out, "%s\n    {\"time_ns\": %" PRIu64 ", \"kind\": \"%s\"", comma, e.time_ns, event_kind(e.kind));
        // The byte on the wire is the seven-bit address followed by the read bit: 0x65 gives
        // address 50 (0x32) and read true, while "byte" below still shows the whole 101.
        if (e.kind == BusEvent::address)
            fprintf(out, ", \"address\": %u, \"read\": %s", static_cast<unsigned>(e.value >> 1U), (e.value & 1) != 0 ? "true" : "false");
        // A START or STOP carries no byte, so these keys are left out for it; a reader must look
        // at "kind" first.
        if (e.kind == BusEvent::address || e.kind == BusEvent::data)
            fprintf(out, ", \"byte\": %u, \"ack\": %s, \"bits_from_ns\": %" PRIu64 ", \"bits_to_ns\": %" PRIu64,
                    static_cast<unsigned>(e.value), e.ack ? "true" : "false", e.bits_from_ns, e.bits_to_ns);
        if (ends_read(events, i))
            fputs(", \"ends_read\": true", out);  // the master's NACK: the read's normal end, no refusal
        fputc('}', out);
        comma = ",";
    }
    fputs(*comma != '\0' ? "\n  ],\n" : "],\n", out);
}

void json_errors(FILE* out, const BusMonitor& m)
{
    fputs("  \"bus_errors\": [", out);
    const char* comma = "";
    for (std::size_t i = 0; i < m.errors().size(); i++) {
        const BusError& e = m.errors()[i];
        // The mark is made from the error's index in errors(). html_decode() makes its links from
        // the same index, so both reports name an error alike as long as neither filters nor
        // reorders the list.
        fprintf(out, "%s\n    {\"time_ns\": %" PRIu64 ", \"kind\": \"%s\", \"text\": %s, \"mark\": \"%s\"", comma,
                e.time_ns, error_kind(e.kind), json_string(e.text()).c_str(), bus_error_id(i).c_str());
        // The keys from here on depend on the kind: a stuck line has its name and level, a byte
        // not finished has its count of bits, and only a cut-off one names the event that cut it.
        if (e.kind == BusError::line_stuck)
            fprintf(out, ", \"line\": \"%s\", \"level\": \"%s\"", e.sda ? "SDA" : "SCL", e.level ? "high" : "low");
        if (e.kind == BusError::cut_off || e.kind == BusError::open_at_end)
            fprintf(out, ", \"bits\": %d", e.bits);
        if (e.kind == BusError::cut_off)
            fprintf(out, ", \"by\": \"%s\"", event_kind(e.by));
        fputc('}', out);
        comma = ",";
    }
    fputs(*comma != '\0' ? "\n  ],\n" : "],\n", out);
}

void json_timing(FILE* out, const BusMonitor& m)
{
    const BusTiming& t = m.timing();
    fprintf(out, "  \"timing\": {\n    \"edges_measured\": %s,\n    \"rises_cut_short\": %u,\n"
                 "    \"falls_cut_short\": %u,\n    \"parameters\": [",
            t.edges_measured ? "true" : "false", t.rises_cut_short, t.falls_cut_short);
    const char* comma = "";
    for (const TimingRow& r : m.timing_rows()) {
        // An unseen parameter has the value null, not 0, which could pass for a measurement. Its
        // limits are written all the same.
        fprintf(out, "%s\n      {\"name\": %s, \"id\": \"%s\", \"unit\": \"%s\", \"bound\": \"%s\", \"seen\": %s, "
                     "\"value\": %s,\n       \"limits\": {\"standard\": %s, \"fast\": %s}, "
                     "\"verdicts\": {\"standard\": \"%s\", \"fast\": \"%s\"}",
                comma, json_string(r.name).c_str(), r.id, r.unit, r.maximum ? "maximum" : "minimum",
                r.seen ? "true" : "false", r.seen ? json_number(r.value).c_str() : "null",
                json_number(r.standard_limit).c_str(), json_number(r.fast_limit).c_str(),
                row_verdict(r, r.fails_standard), row_verdict(r, r.fails_fast));
        // The place has its own flag and is not inferred from r.seen. Both branches write the key,
        // so a reader finds "place" in every row, as an object or as null.
        if (r.place.seen) {
            fprintf(out, ",\n       \"place\": {\"from_ns\": %" PRIu64 ", \"to_ns\": %" PRIu64, r.place.from_ns,
                    r.place.to_ns);
            if (is_edge(r))
                fprintf(out, ", \"line\": \"%s\"", r.place.sda ? "SDA" : "SCL");
            fprintf(out, ", \"mark\": \"%s\"}", timing_mark_id(r).c_str());
        } else {
            fputs(",\n       \"place\": null", out);
        }
        fputc('}', out);
        comma = ",";
    }
    fputs("\n    ],\n    \"modes\": [", out);
    // Starts the separators afresh for the second list; left at ",", it would put a comma before
    // the first mode.
    comma = "";
    for (std::size_t i = 0; i < 2; i++) {
        // The keyword and the sentence both come from this one string, so they cannot disagree.
        const std::string verdict = timing_verdict(t, *MODES[i]);
        fprintf(out, "%s\n      {\"mode\": \"%s\", \"name\": %s, \"verdict\": \"%s\", \"text\": %s}", comma,
                MODE_KEYS[i], json_string(MODES[i]->name).c_str(), mode_verdict(verdict),
                json_string(verdict).c_str());
        comma = ",";
    }
    // Leaves the "spikes" object open. Either branch below must close it and the "timing" object
    // around it, and write the comma before the next section.
    fprintf(out, "\n    ],\n    \"spikes\": {\"filter_ns\": %s, \"count\": %u, \"first\": ",
            json_number(t.spike_filter_ns).c_str(), t.spikes);
    // The place and the width are read only when a spike was counted. A position before the start
    // of the run is written as 0: -2.5 becomes 0.
    if (t.spikes > 0)
        fprintf(out, "{\"at_ns\": %s, \"line\": \"%s\"}, \"narrowest_ns\": %s}\n  },\n",
                json_number(std::max(0.0, t.spike_at)).c_str(), t.spike_on_sda ? "SDA" : "SCL",
                json_number(t.spike_narrowest).c_str());
    else
        fputs("null, \"narrowest_ns\": null}\n  },\n", out);
}

void json_findings(FILE* out, const std::vector<ReportFinding>& list)
{
    fputs("  \"findings\": [", out);
    for (std::size_t i = 0; i < list.size(); i++)
        fprintf(out, "%s\n    {\"id\": %s, \"severity\": %s, \"text\": %s}", i == 0 ? "" : ",",
                json_string(list[i].id).c_str(), json_string(list[i].severity).c_str(),
                json_string(list[i].text).c_str());
    // No comma follows the bracket, unlike the other sections, because the findings are the last
    // member of the report. A section added after them would need one here.
    fputs(list.empty() ? "]\n" : "\n  ]\n", out);
}

// The answer first: the bytes, the temperature as printed, the verdict;
// then what the program printed and, on the bench, what the chip held.
void json_reading(FILE* out, const RunReport& report, const Reading& r)
{
    fprintf(out, "  \"reading\": {\"verdict\": \"%s\", \"bad\": %s, \"text\": %s, \"line\": %s,\n",
            r.key.c_str(), r.bad ? "true" : "false", json_string(r.text).c_str(),
            json_string(reading_line(r)).c_str());
    // "from" tells where the bytes came from: judge_reading() prefers the program's own lines and
    // falls back on the decode only when they gave none.
    if (r.bytes_known)
        fprintf(out, "    \"bytes\": {\"high\": %u, \"low\": %u, \"from\": \"%s\"}, \"datasheet_degrees\": %s,\n",
                static_cast<unsigned>(r.high), static_cast<unsigned>(r.low), r.bytes_printed ? "printed" : "decoded",
                json_number(r.datasheet_degrees).c_str());
    else
        fputs("    \"bytes\": null, \"datasheet_degrees\": null,\n", out);
    // The temperature stays a string, so the digits are those the program printed, "50.750000" and
    // not 50.75. The timing line is judged against the default mode, the DS2782's.
    fprintf(out, "    \"printed_degrees\": %s,\n    \"timing\": %s},\n",
            r.printed.empty() ? "null" : json_string(r.printed).c_str(),
            json_string(reading_timing_line(report.monitor->timing())).c_str());
    if (report.program.known)
        fprintf(out, "  \"program\": {\"stdout\": %s, \"exit_status\": %d},\n",
                json_string(report.program.text).c_str(), report.program.exit_status);
    else
        fputs("  \"program\": null,\n", out);
    // Three states for a reader to tell apart: an object when the registers are known, the string
    // "absent" when it is known that there is no chip, and null when nothing is known.
    if (report.chip.known && report.chip.present)
        fprintf(out, "  \"chip_registers\": {\"high\": %u, \"low\": %u},\n", static_cast<unsigned>(report.chip.high),
                static_cast<unsigned>(report.chip.low));
    else
        fprintf(out, "  \"chip_registers\": %s,\n", report.chip.known ? "\"absent\"" : "null");
}

void json_strings(FILE* out, const char* name, const std::vector<std::string>& list, const char* after)
{
    // The name goes out unescaped, so it must be a plain key. The caller gives what follows the
    // bracket, as only it knows whether another member comes next.
    fprintf(out, "  \"%s\": [", name);
    for (std::size_t i = 0; i < list.size(); i++)
        fprintf(out, "%s%s", i == 0 ? "" : ", ", json_string(list[i]).c_str());
    fprintf(out, "]%s\n", after);
}

// --- HTML ----------------------------------------------------------------

std::string html(const std::string& text)
{
    return escaped_xml(text);
}

// Must be printed as an argument, never as the format: "100%}" would be taken for a conversion.
// The class names here have to match those the functions below write; :target outlines the row or
// mark that a link has just led to.
const char STYLE[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:100%}\n"
    "h1{font-size:1.4em;margin-bottom:.3em}h2{font-size:1.15em;margin-top:1.6em}\n"
    ".verdict{font-size:1.1em;padding:.6em .9em;border-radius:4px;border:1px solid}\n"
    ".verdict.good{background:#e8f4e8;border-color:#2a6e2a}.verdict.bad{background:#fbe9e9;border-color:#c00000}\n"
    ".verdict p{margin:.25em 0}\n"
    "table{border-collapse:collapse;font-size:.92em}td,th{border:1px solid #bbb;padding:.2em .6em;text-align:left}\n"
    "th{background:#eee}td.num{text-align:right;font-family:monospace}\n"
    "tr.fails td.name,td.fails,tr.bus-error td{color:#c00000;font-weight:bold}\n"
    ".verdict p.reading{font-size:1.1em}.reading.bad,.timing-line.bad,.finding.error{color:#c00000;font-weight:bold}\n"
    ".reading.good,.timing-line.good{color:#2a6e2a;font-weight:bold}.finding.warning{color:#8a5a00}\n"
    ".picture{border:1px solid #ccc;padding:4px;background:white}\n"
    ".picture svg{display:block;max-width:100%;height:auto}pre{font-size:.85em;white-space:pre-wrap}\n"
    ":target{outline:3px solid #f0a000}\n"
    "@media print{body{margin:0;font-size:10pt}.picture{border:none;padding:0;break-inside:avoid}"
    "details{display:block}details>*{display:block}a{color:inherit;text-decoration:none}"
    "@page{size:auto;margin:12mm}}\n";

std::string signed_margin(double margin, const char* unit)
{
    char text[48];
    // The sign is written apart from the number, hence fabs(): a negative margin gets the true
    // minus sign U+2212, given as its three UTF-8 bytes, instead of printf's hyphen. A margin of
    // exactly zero gets no sign.
    snprintf(text, sizeof text, "%s%.*f %s", margin > 0 ? "+" : margin < 0 ? "\xE2\x88\x92" : "",
             unit_decimals(unit), std::fabs(margin), unit);
    return text;
}

// The room left to a mode's limit: positive when met, negative when not.
std::string margin_cell(const TimingRow& r, double limit, bool fails)
{
    // With no value there is no margin to compute, so the cell shows a dash, whatever the fails
    // flag says.
    if (!r.seen)
        return "<td class=\"num\">&#8211;</td>";
    // The subtraction turns round with the kind of limit. A maximum of 300 with 250 seen leaves
    // +50; a minimum of 600 with 450 seen leaves -150. Whether the row fails is taken from the
    // caller's flag and not from this sign, so the table agrees with the timing check.
    const double margin = r.maximum ? limit - r.value : r.value - limit;
    return std::string("<td class=\"num") + (fails ? " fails" : "") + "\">" + signed_margin(margin, r.unit) +
           (fails ? " fails" : "") + "</td>";
}

std::string number_cell(double value, const char* unit)
{
    char text[48];
    // html_timing() skips this cell's opening tag by its length to put a bound sign before the
    // number, so a change to the tag here must be made there too.
    snprintf(text, sizeof text, "<td class=\"num\">%.*f %s</td>", unit_decimals(unit), value, unit);
    return text;
}

const char* capitalised_severity(const std::string& severity)
{
    // Any severity other than the two named is shown as a note, an unknown word included.
    return severity == "error" ? "Error" : severity == "warning" ? "Warning" : "Note";
}

void html_verdict(FILE* out, const RunReport& r, const Reading& reading)
{
    const BusMonitor& m = *r.monitor;
    const std::string errors = m.error_summary();
    const std::string fast = timing_verdict(m.timing(), DS2782_MODE);
    // Colours the timing line only. The box around it follows the reading alone, so a run that
    // read right stays green even when its timing breaks a limit.
    const bool timing_good = fast.rfind("meets", 0) == 0;
    fprintf(out, "<section id=\"verdict\" class=\"verdict %s\">\n", reading.bad ? "bad" : "good");
    // reading_line() begins with "reading: "; its first letter is dropped and a capital put in its
    // place to open the paragraph.
    fprintf(out, "<p id=\"reading\" class=\"reading %s\">%s</p>\n", reading.bad ? "bad" : "good",
            html("R" + reading_line(reading).substr(1)).c_str());
    fprintf(out, "<p id=\"timing-line\" class=\"timing-line %s\">Timing against the DS2782's mode: %s</p>\n",
            timing_good ? "good" : "bad", html(fast).c_str());
    fprintf(out, "<p>Source: %s</p>\n", html(r.source).c_str());
    if (errors.empty())
        fputs("<p>Bus: no bus error.</p>\n", out);
    else
        fprintf(out, "<p>Bus: <strong>%s</strong></p>\n", html(errors).c_str());
    for (const std::string& s : m.summaries())
        fprintf(out, "<p>Transfer: <code>%s</code></p>\n", html(s).c_str());
    fprintf(out, "<p>Timing, for comparison: %s</p>\n", html(timing_verdict(m.timing(), STANDARD_MODE)).c_str());
    // Each finding is shown here beside the verdict and again in the list that write_html_report()
    // makes, so a change of its wording belongs in both.
    for (const ReportFinding& f : r.findings)
        fprintf(out, "<p class=\"finding %s\">%s [%s]: %s</p>\n", html(f.severity).c_str(),
                capitalised_severity(f.severity), html(f.id).c_str(), html(f.text).c_str());
    fputs("</section>\n", out);
}

// What the program printed, byte for byte, with its exit status and the two
// bytes as the datasheet reads them (signed, where the program's own
// arithmetic is not).
void html_program(FILE* out, const RunReport& r, const Reading& reading)
{
    fputs("<h2>What the program printed</h2>\n", out);
    if (!r.program.known) {
        // Carries the same id as the table below, so a link to #program finds its target whether
        // or not the output is known.
        fputs("<p id=\"program\">Not known: the program's output was not kept for this run.</p>\n", out);
        return;
    }
    fprintf(out, "<table id=\"program\">\n<tr><th>exit status</th><td class=\"num\">%d</td></tr>\n",
            r.program.exit_status);
    if (reading.bytes_known) {
        char text[160];
        snprintf(text, sizeof text, "0x%02x 0x%02x (%s)", reading.high, reading.low,
                 reading.bytes_printed ? "as printed" : "as decoded on the wire");
        fprintf(out, "<tr><th>bytes read</th><td>%s</td></tr>\n", text);
        // The buffer is used again, which is fine because its first text has already been written.
        // The sign is forced: 0xFF 0xE0 shows as -0.125 degrees C here, where the program's
        // unsigned count of 2047 eighths would make it 255.875.
        snprintf(text, sizeof text, "%+.3f degrees C", reading.datasheet_degrees);
        fprintf(out, "<tr><th>as the datasheet reads them</th><td>%s</td></tr>\n", text);
    }
    fprintf(out, "<tr><th>temperature printed</th><td>%s</td></tr>\n</table>\n",
            reading.printed.empty() ? "none" : html(reading.printed + " degrees C").c_str());
    fprintf(out, "<pre id=\"program-output\">%s</pre>\n", html(r.program.text).c_str());
}

void html_decode(FILE* out, const BusMonitor& m)
{
    fputs("<h2>Decode</h2>\n<table id=\"decode\">\n<tr><th>time</th><th>event</th><th>byte</th><th>ACK</th></tr>\n",
          out);
    // As the decode prints them: at one instant the error first.
    std::size_t next_error = 0;
    // Prints the errors up to time t and moves next_error past them, so each appears once. With
    // errors at 500 and 900 ns and events at 500 and 1000 ns, the first goes before the event at
    // 500 and the second before the one at 1000. This relies on the errors being in time order: a
    // later one in front would hold back those behind it.
    auto errors_until = [&](uint64_t t) {
        for (; next_error < m.errors().size() && m.errors()[next_error].time_ns <= t; next_error++)
            fprintf(out, "<tr class=\"bus-error\"><td class=\"num\">%" PRIu64 " ns</td><td colspan=\"3\">"
                         "<a href=\"#%s\">bus error: %s</a></td></tr>\n",
                    m.errors()[next_error].time_ns, bus_error_id(next_error).c_str(),
                    html(m.errors()[next_error].text()).c_str());
    };
    const std::vector<BusEvent>& events = m.events();
    for (std::size_t i = 0; i < events.size(); i++) {
        const BusEvent& e = events[i];
        // The master's NACK after the last byte it reads ends the read; any
        // other NACK is a byte refused.
        const bool read_ended = ends_read(events, i);
        // Has to come before the event's row is opened, or an error row would land inside it.
        errors_until(e.time_ns);
        fprintf(out, "<tr class=\"event\"><td class=\"num\">%" PRIu64 " ns</td>", e.time_ns);
        switch (e.kind) {
        case BusEvent::start:
        case BusEvent::repeated_start:
        case BusEvent::stop:
            fprintf(out, "<td>%s</td><td></td><td></td></tr>\n",
                    e.kind == BusEvent::start ? "START" : e.kind == BusEvent::stop ? "STOP" : "repeated START");
            break;
        // The master sends the address in reads and writes alike, so a NACK here is a refusal in
        // either direction, with no exception for a read's end.
        case BusEvent::address:
            fprintf(out, "<td>address 0x%02x %s</td><td class=\"num\">0x%02x</td><td%s>%s</td></tr>\n",
                    static_cast<unsigned>(e.value >> 1U), (e.value & 1) != 0 ? "read" : "write",
                    static_cast<unsigned>(e.value), e.ack ? "" : " class=\"fails\"", e.ack ? "ACK" : "NACK: refused");
            break;
        case BusEvent::data:
            // Three outcomes: an ACK, the NACK that ends a read, shown as normal, and any other
            // NACK, marked as failing.
            fprintf(out, "<td>data</td><td class=\"num\">0x%02x</td><td%s>%s</td></tr>\n", static_cast<unsigned>(e.value),
                    e.ack || read_ended ? "" : " class=\"fails\"",
                    e.ack ? "ACK" : read_ended ? "NACK: the master's, the read's end" : "NACK: refused");
            break;
        }
    }
    // The largest time there is lets out whatever is left: errors after the last event, or all of
    // them when nothing was decoded, as with a line stuck throughout.
    errors_until(UINT64_MAX);
    fputs("</table>\n", out);
}

void html_timing(FILE* out, const RunReport& r)
{
    const BusMonitor& m = *r.monitor;
    fprintf(out, "<h2>Timing</h2>\n<p>At %" PRIu64 " ns per port access; the smallest value of each time (tr, tf: "
                 "the largest; fSCL: the highest), against UM10204. A margin is the room left to the limit; "
                 "each place links to its mark in the picture.</p>\n",
            r.access_ns);
    fputs("<table id=\"timing\">\n<tr><th>parameter</th><th>value</th><th>standard limit</th><th>margin</th>"
          "<th>fast limit</th><th>margin</th><th>where</th></tr>\n",
          out);
    for (const TimingRow& t : m.timing_rows()) {
        // Breaking either mode's limit marks the row, so a parameter that is fine for fast mode
        // but too short for standard mode has its name in red too. The margin cells show which
        // mode it was.
        const bool fails = t.fails_standard || t.fails_fast;
        fprintf(out, "<tr class=\"parameter%s\" id=\"row-%s\"><td class=\"name\">%s</td>", fails ? " fails" : "", t.id,
                html(t.name).c_str());
        // An unseen row says "never" or "not seen" according to its own flag. The string from
        // number_cell() is a temporary, but it lives until this statement ends, so its c_str()
        // holds for the call.
        fputs(t.seen ? number_cell(t.value, t.unit).c_str() : t.never ? "<td>never</td>" : "<td>not seen</td>", out);
        const char* bound = t.maximum ? "&#8804; " : "&#8805; ";
        for (int i = 0; i < 2; i++) {
            const double limit = i == 0 ? t.standard_limit : t.fast_limit;
            // Writes its own opening tag and the bound sign, then the rest of number_cell()'s text
            // from after its tag, so the sign and the limit share one cell, closed by
            // number_cell()'s own end tag.
            fprintf(out, "<td class=\"num\">%s%s", bound, number_cell(limit, t.unit).c_str() + strlen("<td class=\"num\">"));
            fputs(margin_cell(t, limit, i == 0 ? t.fails_standard : t.fails_fast).c_str(), out);
        }
        // Without a place the cell is empty but still written, to keep the columns in line. The
        // link's target is the id that json_timing() gives as "mark".
        if (t.place.seen)
            fprintf(out, "<td><a href=\"#%s\">%" PRIu64 " ns%s</a></td></tr>\n", timing_mark_id(t).c_str(),
                    t.place.from_ns, !is_edge(t) ? "" : t.place.sda ? " on SDA" : " on SCL");
        else
            fputs("<td></td></tr>\n", out);
    }
    fputs("</table>\n", out);
    fprintf(out, "<p id=\"spikes\">tSP: %s.</p>\n", html(spike_summary(m.timing())).c_str());
}

// The settings as both reports list them: where the lines came from first.
std::vector<std::pair<std::string, std::string>> with_source(const RunReport& r)
{
    // The source is put in front of the run's own settings, so the list has at least one entry
    // even when the run brings none.
    std::vector<std::pair<std::string, std::string>> out{{"source", r.source}};
    out.insert(out.end(), r.settings.begin(), r.settings.end());
    return out;
}

}  // namespace

Reading report_reading(const RunReport& r)
{
    // Judged again on each call and not stored. Both reports go through here, so the same run gets
    // the same verdict in each.
    return judge_reading(r.monitor->events(), r.monitor->errors(), r.program, r.chip);
}

void write_json_report(FILE* out, const RunReport& r)
{
    const BusMonitor& m = *r.monitor;
    const Reading reading = report_reading(r);
    fprintf(out, "{\n  \"schema_version\": %d,\n  \"tool\": %s,\n  \"source\": %s,\n  \"title\": %s,\n",
            REPORT_SCHEMA_VERSION, json_string(r.tool).c_str(), json_string(r.source).c_str(),
            json_string(r.title).c_str());
    json_reading(out, r, reading);
    fputs("  \"settings\": [", out);
    const auto settings = with_source(r);
    for (std::size_t i = 0; i < settings.size(); i++)
        fprintf(out, "%s\n    {\"name\": %s, \"value\": %s}", i == 0 ? "" : ",",
                json_string(settings[i].first).c_str(), json_string(settings[i].second).c_str());
    fprintf(out, "%s],\n  \"access_ns\": %" PRIu64 ",\n  \"end_ns\": %" PRIu64 ",\n", settings.empty() ? "" : "\n  ",
            r.access_ns, r.end_ns);
    json_events(out, m);
    json_strings(out, "transfers", m.summaries(), ",");
    json_errors(out, m);
    const std::string summary = m.error_summary();
    // An empty summary means no bus error and is written as null, so a script can test for that
    // without comparing strings.
    fprintf(out, "  \"summary\": %s,\n", summary.empty() ? "null" : json_string(summary).c_str());
    json_timing(out, m);
    json_findings(out, r.findings);
    fputs("}\n", out);
}

std::string picture_reading(const Reading& reading)
{
    return "Read " + reading_brief(reading);
}

void write_html_report(FILE* out, const RunReport& r)
{
    const Reading reading = report_reading(r);
    fprintf(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s report: %s</title>\n"
                 "<style>\n%s</style>\n</head>\n<body>\n<h1>%s</h1>\n",
            r.tool, html(r.title).c_str(), STYLE, html(r.title).c_str());
    html_verdict(out, r, reading);
    html_program(out, r, reading);
    fputs("<h2>Settings</h2>\n<table id=\"settings\">\n", out);
    for (const auto& [name, value] : with_source(r))
        fprintf(out, "<tr><th>%s</th><td>%s</td></tr>\n", html(name).c_str(), html(value).c_str());
    fputs("</table>\n", out);
    // With no findings the heading is left out altogether, whereas the JSON keeps the key with an
    // empty list.
    if (!r.findings.empty()) {
        fputs("<h2>Findings</h2>\n<ul id=\"findings\">\n", out);
        for (const ReportFinding& f : r.findings)
            fprintf(out, "<li class=\"finding %s\">%s [%s]: %s</li>\n", html(f.severity).c_str(),
                    capitalised_severity(f.severity), html(f.id).c_str(), html(f.text).c_str());
        fputs("</ul>\n", out);
    }
    fputs("<h2>Picture</h2>\n<div class=\"picture\" id=\"picture\">\n", out);
    // Sends out what the stream still holds before the picture is written. A writer that went past
    // the stream's buffer to the file itself would otherwise put its output ahead of the page's
    // head.
    fflush(out);
    // The picture's title takes the brief form of the same Reading as the verdict box above, so
    // the two cannot tell different stories.
    PictureExtras extras{picture_reading(reading), reading.bad, r.levels};
    // The log is handed on as a pointer and may be null here; the trace and the monitor are passed
    // as objects and must exist.
    write_waveform_svg(out, *r.trace, *r.monitor, r.end_ns, r.access_ns, r.log, r.title, extras);
    fputs("</div>\n", out);
    html_timing(out, r);
    html_decode(out, *r.monitor);
    // A run without a recorder simply has no such section. The count in the summary is of the
    // accesses kept, so a recorder that only counts would show 0.
    if (r.log != nullptr) {
        fprintf(out, "<h2>Port log</h2>\n<details id=\"port-log\">\n<summary>%zu port accesses, one a line: "
                     "W 0378 FC writes the data register, R 0379 D8 reads the status register</summary>\n<pre>",
                r.log->log().size());
        // The opening tag must be out before the log for the same reason as with the picture. The
        // log's lines are letters, digits and spaces, which need no escaping.
        fflush(out);
        write_port_log(out, *r.log);
        fputs("</pre>\n</details>\n", out);
    }
    fputs("</body>\n</html>\n", out);
}

}  // namespace bench
