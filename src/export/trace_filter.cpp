/*
 * Decides which traces a filter text keeps. parse_trace_filter splits the text at spaces into
 * lower-case terms, each tied to a field, and filter_entries keeps an entry when every term
 * matches it. Name, probe and destination terms look at the entry's name alone; AS and country
 * terms look at its hops, so an entry without a chain fails them.
 */
#include "export/trace_filter.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "export/export_rows.h"

namespace hop {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, and a char beyond ASCII can be
    // negative, hence the cast.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only text is lowered here, so part must be lower case already, as parsed terms are.
bool holds(std::string_view text, const std::string& part) { return lower(text).find(part) != std::string::npos; }

// The probe of an imported trace's name ("probe-6001>..."), or empty.
std::string_view probe_of(std::string_view name) {
    constexpr std::string_view prefix = "probe-";
    if (!name.starts_with(prefix)) return {};
    name.remove_prefix(prefix.size());
    // Without a '>' find gives npos and substr keeps the rest, so "probe-6001>x" and "probe-6001"
    // both give "6001".
    return name.substr(0, name.find('>'));
}

// The destination of a trace's name: after the '>' of an imported trace, else the whole name.
std::string_view destination_of(std::string_view name) {
    const std::size_t at = name.find('>');
    return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool any_hop(const export_trace* trace, const std::function<bool(const export_hop&)>& test) {
    if (trace == nullptr) return false;
    return std::any_of(trace->hops.begin(), trace->hops.end(), test);
}

bool matches(const filter_term& term, const std::string& name, const export_trace* trace,
             const country_lookup& country_of) {
    switch (term.field) {
    case filter_field::name: return holds(name, term.text);
    // Compared whole, so "probe:60" does not match probe 6001. A name without the prefix gives
    // empty text, which equals no parsed term, as none is empty.
    case filter_field::probe: return lower(probe_of(name)) == term.text;
    case filter_field::destination: return holds(destination_of(name), term.text);
    case filter_field::asn:
        return any_hop(trace, [&](const export_hop& hop) {
            std::string asn = lower(hop_asn_value(hop));
            if (asn.starts_with("as")) asn.erase(0, 2);
            // Also compared whole: 33 does not match 3320.
            return !asn.empty() && asn == term.text;
        });
    case filter_field::country:
        return any_hop(trace, [&](const export_hop& hop) {
            if (holds(hop_location_value(hop), term.text)) return true;
            // The lookup is the second choice, asked only when the location text does not match, a
            // lookup was given and the hop has a point.
            return country_of && hop.point && holds(country_of(hop.point->latitude, hop.point->longitude), term.text);
        });
    }
    return false;
}

} // namespace

std::vector<filter_term> parse_trace_filter(std::string_view text) {
    struct key {
        std::string_view word;
        filter_field field;
    };
    constexpr key keys[] = {{"probe:", filter_field::probe},
                            {"dest:", filter_field::destination},
                            {"as:", filter_field::asn},
                            {"country:", filter_field::country}};
    std::vector<filter_term> terms;
    std::size_t at = 0;
    while (at < text.size()) {
        // After the last space find gives npos, which min turns into the length of the text; at
        // then moves past the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = lower(text.substr(at, end - at));
        at = end + 1;
        // A leading space or two in a row give an empty word.
        if (word.empty()) continue;
        filter_term term{filter_field::name, word};
        for (const key& k : keys) {
            // A key with nothing after it, such as "dest:", is left as a plain word to be sought
            // in the name.
            if (word.starts_with(k.word) && word.size() > k.word.size()) {
                term = {k.field, word.substr(k.word.size())};
                break;
            }
        }
        // "AS3320" alone is an AS too.
        if (term.field == filter_field::name && word.size() > 2 && word.starts_with("as") &&
            std::all_of(word.begin() + 2, word.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            term = {filter_field::asn, word.substr(2)};
        // "as:as3320" arrives here as "as3320" and becomes "3320", the bare form that matches
        // compares.
        if (term.field == filter_field::asn && term.text.starts_with("as")) term.text.erase(0, 2);
        // A key whose value comes to nothing ("as:as") is a plain word.
        if (term.text.empty()) term = {filter_field::name, word};
        terms.push_back(std::move(term));
    }
    return terms;
}

std::vector<bool> filter_entries(const std::vector<filter_term>& terms, const std::vector<trace_entry>& entries,
                                 const country_lookup& country_of) {
    std::vector<bool> kept(entries.size(), true);
    if (terms.empty()) return kept;
    const std::vector<export_trace> traces = export_traces(entries);
    std::size_t next = 0; // export_traces holds the entries with a chain, in order
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // next moves on only for an entry with a chain, the same test export_traces uses to keep
        // one. If the two tests came to differ, entries would be paired with the wrong traces.
        const export_trace* trace = entries[i].chain ? &traces[next++] : nullptr;
        kept[i] = std::all_of(terms.begin(), terms.end(), [&](const filter_term& term) {
            return matches(term, entries[i].name, trace, country_of);
        });
    }
    return kept;
}

} // namespace hop
