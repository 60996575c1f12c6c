/*
 * Parses a VCD word by word into a list of values per variable name, noting faults of order and
 * timing as it goes. The constructor first maps identifier codes to names, then files each value
 * under the latest timestamp. The lookups use binary search on those lists, so their answers hold
 * only where timestamps never go back.
 */
#include "vcd_reading.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>

VcdReading::VcdReading(const std::string& text)
{
    std::map<std::string, std::string> names;  // identifier code -> name
    std::set<std::string> given;               // identifiers given a value at this timestamp
    bool definitions = true;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (definitions) {
            if (word == "$var") {
                std::string type, width, id, name;
                in >> type >> width >> id >> name;
                names[id] = name;
                // Creates an empty list, so that a variable never given a value is still known to
                // values() and reported by the last check.
                values_[name];
            } else if (word == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (word == "$end")
            continue;
        if (word[0] == '#') {
            const uint64_t t = std::stoull(word.substr(1));
            // The timestamp is recorded even when it is at fault, and the values after it are
            // filed under it.
            if (!timestamps_.empty() && t <= timestamps_.back())
                faults_.push_back("#" + std::to_string(t) + " after #" + std::to_string(timestamps_.back()));
            timestamps_.push_back(t);
            given.clear();
            continue;
        }
        std::string id;
        double value;
        // A real takes two words, "r3.3 e", so its identifier is read separately; a wire's "1c"
        // holds value and identifier in one.
        if (word[0] == 'r') {
            in >> id;
            value = std::stod(word.substr(1));
        } else if (word.size() >= 2 && (word[0] == '0' || word[0] == '1')) {
            id = word.substr(1);
            value = word[0] == '1' ? 1.0 : 0.0;
        } else {
            faults_.push_back("not a value: " + word);
            continue;
        }
        if (names.count(id) == 0) {
            faults_.push_back("a value of undeclared " + id);
            continue;
        }
        if (timestamps_.empty()) {
            faults_.push_back(names[id] + " given a value before the first timestamp");
            continue;
        }
        // The second value is reported but still stored, and at() then returns it as the later of
        // the two.
        if (!given.insert(id).second)
            faults_.push_back(names[id] + " given two values at #" + std::to_string(timestamps_.back()));
        values_[names[id]].push_back({timestamps_.back(), value});
    }
    if (definitions)
        faults_.push_back("no $enddefinitions");
    for (const auto& [name, list] : values_)
        if (timestamps_.empty() || list.empty() || list.front().time != timestamps_.front())
            faults_.push_back(name + " has no value at the first timestamp");
}

const std::vector<VcdValue>& VcdReading::values(const std::string& name) const
{
    auto it = values_.find(name);
    if (it == values_.end())
        throw std::out_of_range("no variable " + name + " in the VCD");
    return it->second;
}

double VcdReading::at(const std::string& name, uint64_t t) const
{
    const std::vector<VcdValue>& list = values(name);
    // Finds the first value later than t, so the one before it is in effect. With values at 0 and
    // 500, t = 500 gives the one at 500.
    auto after = std::upper_bound(list.begin(), list.end(), t, [](uint64_t x, const VcdValue& v) { return x < v.time; });
    if (after == list.begin())
        throw std::out_of_range(name + " has no value at " + std::to_string(t));
    return std::prev(after)->value;
}

const VcdValue* VcdReading::before(const std::string& name, uint64_t t) const
{
    const std::vector<VcdValue>& list = values(name);
    // Stops at the first value not earlier than t, so one at t itself is passed over: with values
    // at 0 and 500, t = 500 gives the one at 0.
    auto at_or_after = std::lower_bound(list.begin(), list.end(), t,
                                        [](const VcdValue& v, uint64_t x) { return v.time < x; });
    return at_or_after == list.begin() ? nullptr : &*std::prev(at_or_after);
}
