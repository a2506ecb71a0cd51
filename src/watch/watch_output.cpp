/*
 * Turns the rounds and statistics of a watch into text: one-line JSON objects, CSV rows, the
 * report table and single cells of it. Figures come in as optionals, and each format writes a
 * missing one in its own way: null in JSON, an empty field in CSV, a dash in the table. Whatever
 * lists the addresses of a hop takes them through by_count, so the summary, the CSV and the table
 * agree on their order. No state is kept between calls, and index i of the statistics stands for
 * TTL i + 1 throughout.
 */
#include "watch/watch_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/name_service.h"

namespace hop {

namespace {

// Keys in the order they are set, so every line reads alike.
using json = nlohmann::ordered_json;

// A reverse name comes from the network and may hold any byte: invalid UTF-8 is replaced.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// To three decimals (microseconds for a time in ms), null when there is no value.
json rounded(std::optional<double> value) {
    if (!value) return nullptr;
    // Scaling up, rounding and scaling down keeps three decimals: 12.34567 becomes 12345.67, then
    // 12346, then 12.346.
    return std::round(*value * 1000.0) / 1000.0;
}

// Null and an empty string stay distinct for the reader: null means that no name is known.
json name_of(const hop_address& address) {
    if (!address.name) return nullptr;
    return *address.name;
}

// The addresses of a hop, the most frequent first (the earlier seen first among equals).
std::vector<hop_address> by_count(const hop_stats& hop) {
    std::vector<hop_address> addresses = hop.addresses();
    // The stable sort keeps equal counts in the order addresses() gave them: counts 2, 5, 2 come
    // out as 5, then the first 2, then the last.
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const hop_address& a, const hop_address& b) { return a.count > b.count; });
    return addresses;
}

std::string host_text(const hop_address& address) {
    if (address.name) return *address.name + " (" + to_text(address.address) + ")";
    return to_text(address.address);
}

std::string number_text(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return text;
}

// `text` right-aligned in `width` columns, after two spaces.
std::string cell(const std::string& text, std::size_t width) {
    // The comparison comes before the subtraction because the sizes are unsigned and would wrap.
    // With width 6, "12.3" gets two spaces of padding after the two of the gap; a longer text is
    // not cut and widens its row.
    return "  " + std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

} // namespace

std::string round_json(const watch_round& round, const std::vector<hop_stats>& hops) {
    json list = json::array();
    for (const round_hop& hop : round.hops) {
        // The keys are set up front with null, so a probe without an answer has the same fields in
        // the same order; a later assignment replaces the value and leaves the key in its place.
        json entry = {{"ttl", hop.ttl}, {"address", nullptr}, {"name", nullptr}, {"rtt_ms", nullptr}};
        if (hop.reply.answered()) {
            entry["address"] = to_text(hop.reply.address);
            // The TTL is checked before it becomes an index, since ttl - 1 must lie within `hops`.
            // A reply whose TTL has no statistics keeps a null name but still gets its address and
            // time.
            if (hop.ttl >= 1 && static_cast<std::size_t>(hop.ttl) <= hops.size()) {
                for (const hop_address& known : hops[static_cast<std::size_t>(hop.ttl - 1)].addresses())
                    if (known.address == hop.reply.address) entry["name"] = name_of(known);
            }
            // A negative time is written as 0; 1234 microseconds become 1.234.
            entry["rtt_ms"] = rounded(static_cast<double>(std::max<std::int64_t>(hop.reply.rtt_us, 0)) / 1000.0);
        }
        list.push_back(std::move(entry));
    }
    return dump(json{{"kind", "round"}, {"round", round.number}, {"hops", std::move(list)}});
}

std::string summary_json(int rounds, const std::vector<hop_stats>& hops) {
    json list = json::array();
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const hop_stats& hop = hops[i];
        json addresses = json::array();
        for (const hop_address& address : by_count(hop))
            addresses.push_back(
                {{"address", to_text(address.address)}, {"name", name_of(address)}, {"count", address.count}});
        list.push_back({{"ttl", static_cast<int>(i) + 1},
                        {"addresses", std::move(addresses)},
                        {"sent", hop.sent()},
                        {"received", hop.received()},
                        {"loss_pct", rounded(hop.loss_pct())},
                        {"last_ms", rounded(hop.last_ms())},
                        {"avg_ms", rounded(hop.avg_ms())},
                        {"best_ms", rounded(hop.best_ms())},
                        {"worst_ms", rounded(hop.worst_ms())},
                        {"stdev_ms", rounded(hop.stdev_ms())}});
    }
    return dump(json{{"kind", "summary"}, {"rounds", rounds}, {"hops", std::move(list)}});
}

namespace {

// A number to three decimals without trailing zeros ("0.5", "12", "0.125"); empty for none.
std::string csv_number(std::optional<double> value) {
    if (!value) return {};
    char text[48];
    // Rounded the same way as the JSON figures before printing, so both outputs show the same
    // number.
    std::snprintf(text, sizeof text, "%.3f", std::round(*value * 1000.0) / 1000.0);
    // A finite number printed with "%.3f" has a point, so the loop stops there at the latest:
    // "12.000" shrinks to "12." and then "12", "0.500" to "0.5", and "100.000" keeps the zeros
    // before its point.
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    // A tiny negative value such as -0.0004 rounds to minus zero, which prints as "-0.000" and is
    // trimmed to "-0".
    if (out == "-0") out = "0";
    return out;
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string statistics_csv(const std::vector<hop_stats>& hops) {
    std::string csv = "ttl,address,name,count,sent,received,loss_pct,last_ms,avg_ms,best_ms,worst_ms,stdev_ms\r\n";
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const hop_stats& hop = hops[i];
        // Built once per hop and repeated behind each of its addresses, with its own leading comma
        // and line end. Adding up the sent column over the rows would therefore count a hop with
        // two addresses twice.
        const std::string figures = "," + std::to_string(hop.sent()) + "," + std::to_string(hop.received()) + "," +
                                    csv_number(hop.loss_pct()) + "," + csv_number(hop.last_ms()) + "," +
                                    csv_number(hop.avg_ms()) + "," + csv_number(hop.best_ms()) + "," +
                                    csv_number(hop.worst_ms()) + "," + csv_number(hop.stdev_ms()) + "\r\n";
        const std::string ttl = std::to_string(i + 1);
        const std::vector<hop_address> addresses = by_count(hop);
        // The three commas leave address and name empty before the count 0: TTL 3 with five probes
        // lost starts "3,,,0,5,0,".
        if (addresses.empty()) csv += ttl + ",,,0" + figures;
        for (const hop_address& address : addresses)
            csv += ttl + "," + to_text(address.address) + "," + csv_field(address.name.value_or("")) + "," +
                   std::to_string(address.count) + figures;
    }
    return csv;
}

std::string hop_host_text(const hop_stats& hop) {
    const std::vector<hop_address> addresses = by_count(hop);
    if (addresses.empty()) return "(no answer)";
    std::string text;
    for (const hop_address& address : addresses) {
        if (!text.empty()) text += ", ";
        text += host_text(address);
        if (addresses.size() > 1) text += " [" + std::to_string(address.count) + "]";
    }
    return text;
}

std::string figure_text(std::optional<double> value) { return number_text(value); }

std::string report_table(const std::vector<hop_stats>& hops) {
    // The host lines of each hop first, to size the Host column.
    std::vector<std::vector<std::string>> hosts(hops.size());
    // The width of the heading "Host", the least the column can have.
    std::size_t host_width = 4;
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const std::vector<hop_address> addresses = by_count(hops[i]);
        // Gives a silent hop one line, so hosts[i] is never empty and front() below is valid.
        if (addresses.empty()) hosts[i].push_back("(no answer)");
        for (const hop_address& address : addresses)
            hosts[i].push_back(host_text(address) +
                               (addresses.size() > 1 ? " [" + std::to_string(address.count) + "]" : ""));
        for (const std::string& host : hosts[i]) host_width = std::max(host_width, host.size());
    }
    constexpr std::size_t ttl_width = 3;
    constexpr std::size_t number_width = 6;
    // Usable only once the loop above has run: host_width is then at least the size of each text
    // passed in, so the subtraction cannot wrap.
    auto host_cell = [&](const std::string& text) { return "  " + text + std::string(host_width - text.size(), ' '); };

    std::string table = std::string(ttl_width - 3, ' ') + "TTL" + host_cell("Host");
    for (const char* name : {"Loss%", "Sent", "Recv", "Last", "Avg", "Best", "Worst", "StDev"})
        table += cell(name, number_width);
    table += '\n';
    for (std::size_t i = 0; i < hops.size(); ++i) {
        const hop_stats& hop = hops[i];
        // The first column has no gap before it, so the two spaces that cell adds are taken off
        // again.
        std::string line = cell(std::to_string(i + 1), ttl_width).substr(2) + host_cell(hosts[i].front());
        for (const std::string& value :
             {number_text(hop.loss_pct()), std::to_string(hop.sent()), std::to_string(hop.received()),
              number_text(hop.last_ms()), number_text(hop.avg_ms()), number_text(hop.best_ms()),
              number_text(hop.worst_ms()), number_text(hop.stdev_ms())})
            line += cell(value, number_width);
        // No spaces at the line's end.
        table += line + '\n';
        // The first address is already in the row with the figures; the others are indented by
        // five spaces to stand under Host.
        for (std::size_t h = 1; h < hosts[i].size(); ++h) {
            std::string more = std::string(ttl_width, ' ') + "  " + hosts[i][h];
            table += more + '\n';
        }
    }
    return table;
}

} // namespace hop
