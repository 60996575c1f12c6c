#include "capture_reader.h"

#include <libsigrok/libsigrok.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace check {
namespace {

// What a line did at one instant: a level change, or (analog) a pass of
// 30 % or 70 % of VDD.
struct Change {
    double t_ns;
    uint64_t sample;  // the sample that showed it
    bool threshold;   // false: a level change
    bool rising;
    bool at_vih;      // threshold: 70 % (false: 30 %)
    bool level;       // level change: the new level
};

// One of SCL and SDA as its samples come, logic bits or voltages, turned
// into changes. Both lines are merged in time order by Merger.
struct LineInput {
    bool analog = false;
    int bit = 0;        // logic: the bit in the logic packets' units
    int channel = -1;   // the channel's index in the file
    bool level = true;
    bool first_level = true;
    bool has_first = false;
    double prev = 0, prev_t = 0;
    uint64_t samples = 0;
    std::deque<Change> changes;

    double period_ns = 0;
    AnalogLevels levels;

    double time(uint64_t sample) const { return static_cast<double>(sample) * period_ns; }

    void first(bool l)
    {
        level = first_level = l;
        has_first = true;
    }

    void logic(bool l)
    {
        if (!has_first)
            first(l);
        else if (l != level) {
            level = l;
            changes.push_back({time(samples), samples, false, l, false, l});
        }
        samples++;
    }

    // A level at a time of its own (a VCD's wire).
    void logic_at(double t_ns, bool l)
    {
        if (!has_first)
            first(l);
        else if (l != level) {
            level = l;
            changes.push_back({t_ns, samples, false, l, false, l});
        }
    }

    void analog_sample(float v)
    {
        analog_at(time(samples), v);
        samples++;
    }

    // Between two samples the voltage is taken as a straight line: each
    // threshold is passed where that line crosses it.
    void analog_at(double t_ns, double v)
    {
        if (!has_first) {
            prev = v;
            prev_t = t_ns;
            first(v >= levels.vih_volts || (v > levels.vil_volts && v > (levels.vil_volts + levels.vih_volts) / 2));
            return;
        }
        const double lo = VIL_FRACTION * levels.vdd_volts, hi = VIH_FRACTION * levels.vdd_volts;
        struct Pass {
            double volts;
            bool threshold, at_vih;
        };
        // In the order a rising (falling) edge passes them; the level flips
        // at the receivers' own thresholds, and where one is at 30 % or
        // 70 % the threshold is told first, as the instruments expect.
        Pass passes[] = {{lo, true, false}, {levels.vil_volts, false, false}, {levels.vih_volts, false, true},
                         {hi, true, true}};
        const bool up = v > prev;
        const double low_v = up ? prev : v, high_v = up ? v : prev;
        // Most samples pass no threshold: nothing to order.
        if (std::none_of(std::begin(passes), std::end(passes), [&](const Pass& p) {
                return up ? low_v < p.volts && high_v >= p.volts : low_v <= p.volts && high_v > p.volts;
            })) {
            prev = v;
            prev_t = t_ns;
            return;
        }
        std::stable_sort(std::begin(passes), std::end(passes), [up](const Pass& a, const Pass& b) {
            if (a.volts != b.volts)
                return up ? a.volts < b.volts : a.volts > b.volts;
            return a.threshold && !b.threshold;
        });
        for (const Pass& p : passes) {
            const bool crossed = up ? prev < p.volts && v >= p.volts : prev > p.volts && v <= p.volts;
            if (!crossed)
                continue;
            const double t = prev_t + (p.volts - prev) / (v - prev) * (t_ns - prev_t);
            if (p.threshold)
                changes.push_back({t, samples, true, up, p.at_vih, false});
            else if (up && p.at_vih && !level) {
                level = true;
                changes.push_back({t, samples, false, true, false, true});
            } else if (!up && !p.at_vih && level) {
                level = false;
                changes.push_back({t, samples, false, false, false, false});
            }
        }
        prev = v;
        prev_t = t_ns;
    }

    static constexpr double VIL_FRACTION = bench::VIL, VIH_FRACTION = bench::VIH;
};

// Hands the changes of both lines to the instruments in time order: a
// change is passed on once the other line's samples have gone past it, so
// that nothing earlier can still come. Both lines changed in one sample
// are told one after the other at the same instant, SCL first, as the
// bench tells a chip that answers the instant SCL falls: the decode and
// the timing then read a capture of the bench as the bench's own.
struct Merger {
    LineInput line[2];  // SCL, SDA
    bench::LineObserver* out = nullptr;
    bool begun = false;
    bool current[2] = {true, true};
    uint64_t changes = 0;

    void flush(bool all)
    {
        if (!begun) {
            if (!line[0].has_first || !line[1].has_first)
                return;
            current[0] = line[0].first_level;
            current[1] = line[1].first_level;
            out->begin(0, current[0], current[1]);
            if (line[0].analog || line[1].analog)
                out->rc_lines();
            begun = true;
        }
        for (;;) {
            int k = -1;
            for (int i = 0; i < 2; i++)
                if (!line[i].changes.empty() &&
                    (k < 0 || line[i].changes.front().t_ns < line[k].changes.front().t_ns))
                    k = i;
            if (k < 0)
                return;
            const Change c = line[k].changes.front();
            if (!all && c.sample >= line[1 - k].samples)
                return;
            line[k].changes.pop_front();
            const bench::Line which = k == 0 ? bench::Line::scl : bench::Line::sda;
            if (c.threshold) {
                out->threshold(static_cast<uint64_t>(std::ceil(c.t_ns)), which, c.rising, c.at_vih, c.t_ns);
            } else {
                current[k] = c.level;
                changes++;
                out->lines(static_cast<uint64_t>(line[k].analog ? std::ceil(c.t_ns) : std::llround(c.t_ns)),
                           current[0], current[1]);
            }
        }
    }
};

bool same_name(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

struct Reader {
    const ReadOptions& options;
    CaptureInfo& info;
    Merger merger;
    int status = 0;
    std::string error;
    bool channels_known = false;
    sr_session* session = nullptr;

    Reader(const ReadOptions& o, CaptureInfo& i, bench::LineObserver& out) : options(o), info(i)
    {
        merger.out = &out;
        for (LineInput& l : merger.line)
            l.levels = o.levels;
    }

    bool failed() const { return status != 0; }

    void fail(int exit_status, std::string why)
    {
        if (status != 0)
            return;
        status = exit_status;
        error = std::move(why);
        if (session != nullptr)
            sr_session_stop(session);
    }

    void samplerate(uint64_t rate)
    {
        if (rate == 0 || info.samplerate != 0)
            return;
        info.samplerate = rate;
    }

    // The two channels, by name: the ones asked for, else SCL and SDA in
    // any case.
    void find_channels(const sr_dev_inst* sdi)
    {
        if (channels_known)
            return;
        channels_known = true;
        info.channels.clear();
        const sr_channel* found[2] = {nullptr, nullptr};
        const char* wanted[2] = {options.scl != nullptr ? options.scl : "SCL",
                                 options.sda != nullptr ? options.sda : "SDA"};
        for (GSList* l = sr_dev_inst_channels_get(sdi); l != nullptr; l = l->next) {
            const auto* ch = static_cast<const sr_channel*>(l->data);
            info.channels.emplace_back(ch->name);
            for (int k = 0; k < 2; k++) {
                const bool exact = strcmp(ch->name, wanted[k]) == 0;
                if (exact || (found[k] == nullptr && same_name(ch->name, wanted[k])))
                    if (found[k] == nullptr || exact)
                        found[k] = ch;
            }
        }
        std::string list;
        for (const std::string& n : info.channels)
            list += (list.empty() ? "" : ", ") + n;
        for (int k = 0; k < 2; k++) {
            if (found[k] == nullptr) {
                fail(2, std::string("no channel named ") + wanted[k] + " in " + options.path + " (channels: " +
                            (list.empty() ? "none" : list) + "; choose with --scl NAME --sda NAME)");
                return;
            }
            LineInput& line = merger.line[k];
            line.analog = found[k]->type == SR_CHANNEL_ANALOG;
            line.channel = found[k]->index;
            (k == 0 ? info.scl : info.sda) = found[k]->name;
            (k == 0 ? info.scl_analog : info.sda_analog) = line.analog;
        }
        if (found[0] == found[1])
            fail(2, std::string("SCL and SDA are one channel: ") + found[0]->name);
        // A logic channel's bit: its place among the logic channels.
        for (int k = 0; k < 2; k++) {
            if (merger.line[k].analog)
                continue;
            int bit = 0;
            for (GSList* l = sr_dev_inst_channels_get(sdi); l != nullptr; l = l->next) {
                const auto* ch = static_cast<const sr_channel*>(l->data);
                if (ch == found[k])
                    break;
                if (ch->type == SR_CHANNEL_LOGIC)
                    bit++;
            }
            merger.line[k].bit = bit;
        }
    }

    // Before the first sample: the rate is known, or nothing can be timed.
    bool ready_for_samples(const sr_dev_inst* sdi)
    {
        find_channels(sdi);
        if (failed())
            return false;
        if (info.samplerate == 0) {
            if (options.samplerate == 0) {
                fail(2, std::string(options.path) + " gives no sample rate: give one with --samplerate HZ");
                return false;
            }
            info.samplerate = options.samplerate;
        }
        for (LineInput& l : merger.line)
            l.period_ns = info.period_ns();
        return true;
    }

    void after_samples()
    {
        merger.flush(false);
        if (merger.changes > options.max_changes)
            fail(2, std::string(options.path) + " is too long to judge: more than " +
                        std::to_string(options.max_changes) + " line changes");
        // Nanoseconds in 64 bits last 584 years; a rate and length that
        // pass that cannot be timed.
        const double end = static_cast<double>(merger.line[0].samples) * info.period_ns();
        if (end > 9e18)
            fail(2, std::string(options.path) + " is too long to time in nanoseconds");
    }

    void logic(const sr_dev_inst* sdi, const sr_datafeed_logic* p)
    {
        if (!ready_for_samples(sdi))
            return;
        const auto* data = static_cast<const uint8_t*>(p->data);
        const uint64_t n = p->unitsize == 0 ? 0 : p->length / p->unitsize;
        LineInput* logic_lines[2];
        int count = 0;
        for (LineInput& l : merger.line)
            if (!l.analog) {
                if (l.bit >= p->unitsize * 8) {
                    fail(2, std::string(options.path) + ": logic samples too narrow for the channel's bit");
                    return;
                }
                logic_lines[count++] = &l;
            }
        if (count == 0)
            return;
        // The common case first: two bits of every unit.
        for (uint64_t i = 0; i < n; i++) {
            const uint8_t* unit = data + i * p->unitsize;
            for (int k = 0; k < count; k++) {
                const int b = logic_lines[k]->bit;
                logic_lines[k]->logic(((unit[b >> 3] >> (b & 7)) & 1) != 0);
            }
        }
        after_samples();
    }

    void analog(const sr_dev_inst* sdi, const sr_datafeed_analog* p)
    {
        if (!ready_for_samples(sdi))
            return;
        const guint channels = g_slist_length(p->meaning->channels);
        if (channels == 0 || p->num_samples == 0)
            return;
        std::unique_ptr<float[]> values(new float[static_cast<std::size_t>(p->num_samples) * channels]);
        if (sr_analog_to_float(p, values.get()) != SR_OK) {
            fail(2, std::string(options.path) + ": analog samples in an encoding libsigrok cannot convert");
            return;
        }
        guint c = 0;
        for (GSList* l = p->meaning->channels; l != nullptr; l = l->next, c++) {
            const auto* ch = static_cast<const sr_channel*>(l->data);
            for (LineInput& line : merger.line) {
                if (!line.analog || line.channel != ch->index)
                    continue;
                for (uint32_t i = 0; i < p->num_samples; i++)
                    line.analog_sample(values[i * channels + c]);
            }
        }
        after_samples();
    }

    void packet(const sr_dev_inst* sdi, const sr_datafeed_packet* packet)
    {
        if (failed())
            return;
        switch (packet->type) {
        case SR_DF_HEADER: {
            const sr_dev_driver* driver = sr_dev_inst_driver_get(sdi);
            GVariant* value = nullptr;
            if (driver != nullptr &&
                sr_config_get(driver, sdi, nullptr, SR_CONF_SAMPLERATE, &value) == SR_OK) {
                samplerate(g_variant_get_uint64(value));
                g_variant_unref(value);
            }
            find_channels(sdi);
            break;
        }
        case SR_DF_META: {
            const auto* meta = static_cast<const sr_datafeed_meta*>(packet->payload);
            for (GSList* l = meta->config; l != nullptr; l = l->next) {
                const auto* config = static_cast<const sr_config*>(l->data);
                if (config->key == SR_CONF_SAMPLERATE)
                    samplerate(g_variant_get_uint64(config->data));
            }
            break;
        }
        case SR_DF_LOGIC:
            logic(sdi, static_cast<const sr_datafeed_logic*>(packet->payload));
            break;
        case SR_DF_ANALOG:
            analog(sdi, static_cast<const sr_datafeed_analog*>(packet->payload));
            break;
        default:
            break;
        }
    }

    static void datafeed(const sr_dev_inst* sdi, const sr_datafeed_packet* packet, void* self)
    {
        static_cast<Reader*>(self)->packet(sdi, packet);
    }
};

// "binary:samplerate=1000000:numchannels=2" as sigrok-cli's -I takes it:
// the module, then its options, each value of the type of the option's
// default.
GHashTable* module_options(const sr_input_module* module, const std::string& spec, uint64_t samplerate,
                           std::string* error)
{
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                              reinterpret_cast<GDestroyNotify>(g_variant_unref));
    std::vector<std::pair<std::string, std::string>> given;
    std::size_t at = spec.find(':');
    while (at != std::string::npos) {
        const std::size_t next = spec.find(':', at + 1);
        const std::string item = spec.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const std::size_t eq = item.find('=');
        given.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
        at = next;
    }
    if (samplerate != 0)
        given.emplace_back("samplerate", std::to_string(samplerate));
    const sr_option** list = sr_input_options_get(module);
    for (const auto& [key, text] : given) {
        const sr_option* option = nullptr;
        for (const sr_option** o = list; o != nullptr && *o != nullptr; o++)
            if (key == (*o)->id)
                option = *o;
        if (option == nullptr) {
            if (key == "samplerate" && samplerate != 0)
                continue;  // a module that takes its rate from the file
            *error = "the input format " + std::string(sr_input_id_get(module)) + " has no option '" + key + "'";
            break;
        }
        GVariant* value = nullptr;
        const GVariantType* type = g_variant_get_type(option->def);
        char* end = nullptr;
        errno = 0;
        if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT64))
            value = g_variant_new_uint64(strtoull(text.c_str(), &end, 10));
        else if (g_variant_type_equal(type, G_VARIANT_TYPE_INT32))
            value = g_variant_new_int32(static_cast<gint32>(strtol(text.c_str(), &end, 10)));
        else if (g_variant_type_equal(type, G_VARIANT_TYPE_UINT32))
            value = g_variant_new_uint32(static_cast<guint32>(strtoul(text.c_str(), &end, 10)));
        else if (g_variant_type_equal(type, G_VARIANT_TYPE_DOUBLE))
            value = g_variant_new_double(strtod(text.c_str(), &end));
        else if (g_variant_type_equal(type, G_VARIANT_TYPE_BOOLEAN)) {
            value = g_variant_new_boolean(text.empty() || text == "true" || text == "yes" || text == "1");
            end = nullptr;
        } else {
            value = g_variant_new_string(text.c_str());
            end = nullptr;
        }
        if (end != nullptr && (*end != '\0' || text.empty() || errno != 0)) {
            g_variant_unref(g_variant_ref_sink(value));
            *error = "input option ";
            error->append(key).append(" wants a number: '").append(text).append("'");
            break;
        }
        g_hash_table_insert(table, g_strdup(key.c_str()), g_variant_ref_sink(value));
    }
    sr_input_options_free(list);
    if (!error->empty()) {
        g_hash_table_destroy(table);
        return nullptr;
    }
    return table;
}

// libsigrok's own CSV output puts a "META samplerate: N" line before the
// column captions, which its CSV input takes for the captions and so names
// the channels after it. Such a file, as sigrok-cli -O csv writes it, is
// read from the line after it, at its rate: the line and the rate, or 0.
std::pair<unsigned, uint64_t> csv_meta_line(const char* path)
{
    FILE* f = fopen(path, "r");
    if (f == nullptr)
        return {0, 0};
    char line[256];
    unsigned number = 0;
    std::pair<unsigned, uint64_t> found{0, 0};
    while (number < 64 && fgets(line, sizeof line, f) != nullptr) {
        number++;
        static const char META[] = "META samplerate: ";
        char* end = nullptr;
        const unsigned long long rate =
            strncmp(line, META, sizeof META - 1) == 0 ? strtoull(line + sizeof META - 1, &end, 10) : 0;
        if (end != nullptr && end != line + sizeof META - 1) {
            found = {number + 1, rate};
            break;
        }
        if (line[0] != ';')
            break;
    }
    fclose(f);
    return found;
}

// The formats libsigrok reads, for an error that says what would do.
std::string known_formats()
{
    std::string out;
    for (const sr_input_module** m = sr_input_list(); m != nullptr && *m != nullptr; m++)
        out += (out.empty() ? "" : ", ") + std::string(sr_input_id_get(*m));
    return out;
}

// Through an input module: the file in blocks, each sent on as it is read.
void read_with_module(Reader& reader, sr_context* ctx, const ReadOptions& options)
{
    (void)ctx;
    const sr_input* in = nullptr;
    std::string spec = options.format != nullptr ? options.format : "";
    const sr_input_module* module = nullptr;
    if (!spec.empty()) {
        std::string id = spec.substr(0, spec.find(':'));
        module = sr_input_find(const_cast<char*>(id.c_str()));
        if (module == nullptr) {
            reader.fail(2, "no input format '" + id + "' (libsigrok reads: " + known_formats() + ")");
            return;
        }
    } else {
        if (sr_input_scan_file(options.path, &in) != SR_OK || in == nullptr) {
            // A zip archive that libsigrok could not open as a session:
            // cut short, or damaged.
            char magic[4] = {};
            FILE* f = fopen(options.path, "rb");
            const bool zip = f != nullptr && fread(magic, 1, 4, f) == 4 && memcmp(magic, "PK\x03\x04", 4) == 0;
            if (f != nullptr)
                fclose(f);
            if (zip) {
                reader.fail(2, std::string(options.path) + " is a truncated or damaged session file (.sr): "
                                   "libsigrok cannot open it");
                return;
            }
            reader.fail(2, std::string(options.path) + " is not a capture libsigrok reads (formats: srzip, " +
                               known_formats() + "; a raw or CSV file wants --format)");
            return;
        }
        module = sr_input_module_get(in);
        sr_input_free(in);
        in = nullptr;
    }
    reader.info.format = sr_input_id_get(module);
    if (reader.info.format == "csv" && spec.find(":start_line=") == std::string::npos) {
        const auto [line, rate] = csv_meta_line(options.path);
        if (line != 0) {
            spec = (spec.empty() ? std::string("csv") : spec) + ":start_line=" + std::to_string(line);
            reader.samplerate(rate);
        }
    }
    std::string error;
    GHashTable* table = module_options(module, spec, options.samplerate, &error);
    if (table == nullptr) {
        reader.fail(2, error);
        return;
    }
    in = sr_input_new(module, table);
    g_hash_table_destroy(table);
    if (in == nullptr) {
        reader.fail(2, "the input format " + reader.info.format + " refused its options");
        return;
    }
    sr_session* session = nullptr;
    sr_session_new(ctx, &session);
    sr_session_datafeed_callback_add(session, Reader::datafeed, &reader);
    FILE* f = fopen(options.path, "rb");
    if (f == nullptr) {
        reader.fail(2, std::string("cannot read ") + options.path + ": " + strerror(errno));
    } else {
        constexpr std::size_t BLOCK = 1 << 20;
        GString* buffer = g_string_sized_new(BLOCK);
        bool added = false;
        for (;;) {
            const std::size_t n = fread(buffer->str, 1, BLOCK, f);
            if (n == 0)
                break;
            buffer->len = n;
            if (sr_input_send(in, buffer) != SR_OK) {
                reader.fail(2, std::string(options.path) + " is not a well-formed " + reader.info.format + " file");
                break;
            }
            sr_dev_inst* sdi = sr_input_dev_inst_get(in);
            if (!added && sdi != nullptr) {
                sr_session_dev_add(session, sdi);
                added = true;
            }
            if (reader.failed())
                break;
        }
        if (ferror(f))
            reader.fail(2, std::string("cannot read ") + options.path + ": " + strerror(errno));
        fclose(f);
        g_string_free(buffer, TRUE);
        if (!reader.failed()) {
            sr_dev_inst* sdi = sr_input_dev_inst_get(in);
            if (!added && sdi != nullptr)
                sr_session_dev_add(session, sdi);
            if (sr_input_end(in) != SR_OK)
                reader.fail(2, std::string(options.path) + " ends early: not a whole " + reader.info.format + " file");
        }
    }
    sr_input_free(in);
    sr_session_destroy(session);
}

// libsigrok's VCD input reads wires only and skips real variables; the
// voltages of SCL and SDA that ds2782-sim writes on RC lines (SCL_V,
// SDA_V) and that analog simulators write are reals. A VCD whose chosen
// channels are reals is read here: its header, then value changes, each
// real taken as a sample at its own timestamp (they come as often as the
// curve needs, not at a fixed rate), wires as levels.
struct VcdVariable {
    std::string id, name;
    bool real;
};

class VcdTokens {
public:
    explicit VcdTokens(FILE* f) : f_(f) {}
    bool next(std::string& token)
    {
        token.clear();
        int c;
        while ((c = getc(f_)) != EOF && isspace(c) != 0) {
        }
        if (c == EOF)
            return false;
        do
            token += static_cast<char>(c);
        while ((c = getc(f_)) != EOF && isspace(c) == 0);
        return true;
    }

private:
    FILE* f_;
};

// The header's variables and time unit, in ns; false if not a VCD header.
bool vcd_header(VcdTokens& in, std::vector<VcdVariable>& vars, double& unit_ns)
{
    std::string t;
    bool any = false;
    while (in.next(t)) {
        if (t == "$enddefinitions")
            return any && in.next(t);  // its $end
        if (t == "$var") {
            std::string type, width, id, name;
            if (!in.next(type) || !in.next(width) || !in.next(id) || !in.next(name))
                return false;
            vars.push_back({id, name, type == "real"});
        } else if (t == "$timescale") {
            std::string spec;
            while (in.next(t) && t != "$end")
                spec += t;
            char* end = nullptr;
            const double n = strtod(spec.c_str(), &end);
            const std::string unit = end;
            static const std::pair<const char*, double> units[] = {{"s", 1e9},  {"ms", 1e6}, {"us", 1e3},
                                                                     {"ns", 1},   {"ps", 1e-3}, {"fs", 1e-6}};
            unit_ns = 0;
            for (const auto& [u, ns] : units)
                if (unit == u)
                    unit_ns = n * ns;
            if (!(unit_ns > 0))
                return false;
        } else if (t[0] != '$' && !any) {
            return false;
        }
        any = any || t[0] == '$';
    }
    return false;
}

// Whether the capture is a VCD whose SCL or SDA asked for is a real, and
// if so its variables.
bool vcd_with_reals(const ReadOptions& options, std::vector<VcdVariable>& vars, double& unit_ns)
{
    if (options.format != nullptr && strcmp(options.format, "vcd") != 0)
        return false;
    FILE* f = fopen(options.path, "r");
    if (f == nullptr)
        return false;
    VcdTokens in(f);
    unit_ns = 1;
    const bool header = vcd_header(in, vars, unit_ns);
    fclose(f);
    if (!header)
        return false;
    const char* wanted[2] = {options.scl != nullptr ? options.scl : "SCL", options.sda != nullptr ? options.sda : "SDA"};
    for (const char* w : wanted)
        for (const VcdVariable& v : vars)
            if (v.real && (v.name == w || same_name(v.name.c_str(), w)))
                return true;
    return false;
}

void read_vcd_reals(Reader& reader, const ReadOptions& options, const std::vector<VcdVariable>& vars, double unit_ns)
{
    CaptureInfo& info = reader.info;
    info.format = "vcd";
    info.vcd_real = true;
    info.samplerate = static_cast<uint64_t>(std::llround(1e9 / unit_ns));
    const char* wanted[2] = {options.scl != nullptr ? options.scl : "SCL", options.sda != nullptr ? options.sda : "SDA"};
    const VcdVariable* found[2] = {nullptr, nullptr};
    std::string list;
    for (const VcdVariable& v : vars) {
        info.channels.push_back(v.name);
        list += (list.empty() ? "" : ", ") + v.name;
        for (int k = 0; k < 2; k++)
            if (v.name == wanted[k] || (found[k] == nullptr && same_name(v.name.c_str(), wanted[k])))
                found[k] = &v;
    }
    for (int k = 0; k < 2; k++) {
        if (found[k] == nullptr) {
            reader.fail(2, std::string("no channel named ") + wanted[k] + " in " + options.path + " (channels: " + list +
                               "; choose with --scl NAME --sda NAME)");
            return;
        }
        LineInput& line = reader.merger.line[k];
        line.analog = found[k]->real;
        line.period_ns = unit_ns;
        (k == 0 ? info.scl : info.sda) = found[k]->name;
        (k == 0 ? info.scl_analog : info.sda_analog) = line.analog;
    }
    reader.channels_known = true;
    FILE* f = fopen(options.path, "r");
    if (f == nullptr) {
        reader.fail(2, std::string("cannot read ") + options.path + ": " + strerror(errno));
        return;
    }
    VcdTokens in(f);
    double ignored = 0;
    std::vector<VcdVariable> again;
    vcd_header(in, again, ignored);
    std::string t;
    double now = 0;
    uint64_t stamps = 0;
    auto apply = [&](const std::string& id, const std::string& value, bool real) {
        for (int k = 0; k < 2; k++) {
            if (found[k]->id != id)
                continue;
            LineInput& line = reader.merger.line[k];
            if (line.analog && real)
                line.analog_at(now, strtod(value.c_str(), nullptr));
            else if (!line.analog && !real && value != "x" && value != "X")
                line.logic_at(now, value != "0");  // z: released, pulled up
        }
    };
    while (!reader.failed() && in.next(t)) {
        if (t[0] == '#') {
            char* end = nullptr;
            const double stamp = strtod(t.c_str() + 1, &end) * unit_ns;
            if (*end != '\0' || stamp < now) {
                reader.fail(2, std::string(options.path) + " is not a well-formed VCD: timestamp " + t);
                break;
            }
            // Everything up to the last timestamp is final: no change of
            // either line can come before this one.
            if (reader.merger.line[0].has_first && reader.merger.line[1].has_first)
                reader.merger.flush(true);
            now = stamp;
            stamps++;
            for (LineInput& l : reader.merger.line)
                l.samples = stamps;
            reader.after_samples();
        } else if (t[0] == 'r' || t[0] == 'R' || t[0] == 'b' || t[0] == 'B') {
            std::string id;
            if (!in.next(id))
                break;
            apply(id, t.substr(1), t[0] == 'r' || t[0] == 'R');
        } else if (t[0] == '0' || t[0] == '1' || t[0] == 'x' || t[0] == 'X' || t[0] == 'z' || t[0] == 'Z') {
            apply(t.substr(1), t.substr(0, 1), false);
        } else if (t == "$comment") {
            while (in.next(t) && t != "$end") {
            }
        }
    }
    fclose(f);
    if (!reader.failed() && !(reader.merger.line[0].has_first && reader.merger.line[1].has_first))
        reader.fail(2, std::string(options.path) + " holds no values of " + info.scl + " and " + info.sda);
    if (!reader.failed())
        reader.merger.flush(true);
    info.end_ns = static_cast<uint64_t>(std::llround(now));
}

}  // namespace

ReadResult read_capture(const ReadOptions& options, bench::LineObserver& out, CaptureInfo& info)
{
    info = CaptureInfo{};
    struct stat st {};
    FILE* probe = fopen(options.path, "rb");
    if (probe == nullptr)
        return {2, std::string("cannot read ") + options.path + ": " + strerror(errno)};
    const int fd_ok = fstat(fileno(probe), &st);
    fclose(probe);
    if (fd_ok != 0 || S_ISDIR(st.st_mode))
        return {2, std::string("cannot read ") + options.path + ": " + strerror(fd_ok != 0 ? errno : EISDIR)};
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return {2, std::string(options.path) + " is empty"};

    // libsigrok says what it thinks on stderr as it goes; its findings
    // come back here as return codes and are said once, by us.
    sr_log_loglevel_set(SR_LOG_NONE);
    sr_context* ctx = nullptr;
    if (sr_init(&ctx) != SR_OK)
        return {2, "libsigrok could not be set up"};
    Reader reader(options, info, out);
    std::vector<VcdVariable> vars;
    double unit_ns = 1;
    if (vcd_with_reals(options, vars, unit_ns)) {
        read_vcd_reals(reader, options, vars, unit_ns);
        sr_exit(ctx);
        if (reader.failed())
            return {reader.status, reader.error};
        info.samples = reader.merger.line[0].samples;
        info.changes = reader.merger.changes;
        return {};
    }
    sr_session* session = nullptr;
    // A session file (.sr, PulseView's) is a zip archive that libsigrok
    // plays back through a session of its own; everything else goes
    // through an input module.
    if (options.format == nullptr && sr_session_load(ctx, options.path, &session) == SR_OK) {
        info.format = "srzip";
        reader.session = session;
        sr_session_datafeed_callback_add(session, Reader::datafeed, &reader);
        if (options.samplerate != 0)
            reader.samplerate(0);
        if (sr_session_start(session) != SR_OK || sr_session_run(session) != SR_OK)
            reader.fail(2, std::string(options.path) + " is a damaged session file");
        sr_session_stop(session);
        sr_session_destroy(session);
        reader.session = nullptr;
    } else {
        read_with_module(reader, ctx, options);
    }
    sr_exit(ctx);
    if (reader.failed())
        return {reader.status, reader.error};
    if (!reader.merger.begun) {
        if (!reader.channels_known)
            return {2, std::string(options.path) + " holds no channels"};
        return {2, std::string(options.path) + " holds no samples of " + info.scl + " and " + info.sda};
    }
    reader.merger.flush(true);
    info.samples = std::min(reader.merger.line[0].samples, reader.merger.line[1].samples);
    info.changes = reader.merger.changes;
    info.end_ns = info.samples == 0 ? 0 : static_cast<uint64_t>(std::llround(static_cast<double>(info.samples - 1) *
                                                                             info.period_ns()));
    return {};
}

}  // namespace check
