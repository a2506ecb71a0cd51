/*
 * Builds the display texts of a row from its stored data on each call, keeping no state. Message
 * rows are sorted out first, since they carry only a name to show. For hops, address and time
 * texts kept from a trace file take precedence over the values held in the row.
 */
#include "tracing/row_text.h"

#include "tracing/hop_name.h"

namespace hop {

std::string row_name_text(const hop_row& row) {
    // A message's name is returned even when empty, so a message never falls through to an
    // address.
    if (row.is_message() || !row.name.empty()) return row.name;
    return to_text(row.address);
}

std::string row_address_text(const hop_row& row) {
    if (row.is_message()) return blank_cell;
    return row.from_file ? row.from_file->address : to_text(row.address);
}

std::string row_location_text(const hop_row& row) {
    if (row.is_message()) return blank_cell;
    return row.position ? row.position->text : std::string(unresolved_text);
}

std::string row_time_text(const hop_row& row) {
    if (row.is_message()) return blank_cell;
    // A measured 12900 us drops to 12 whole milliseconds and shows as "  12ms"; a file's text is
    // passed on unchanged.
    return row.from_file ? row.from_file->time : time_text(rtt_whole_ms(row.rtt_us));
}

hop_row message_row(std::string_view text, std::int32_t colour, row_kind kind) {
    hop_row row;
    row.kind = kind;
    row.name = std::string(text);
    row.colour = colour;
    return row;
}

const char* source_word(location_source source) {
    switch (source) {
    case location_source::none: return "none";
    case location_source::update: return "update";
    case location_source::hosts: return "hosts";
    case location_source::networks: return "networks";
    case location_source::dns_loc: return "dns-loc";
    case location_source::router_name: return "router-name";
    case location_source::geoip: return "geoip";
    }
    // Reached only by a value outside the enumerators; without a default label, the compiler can
    // warn when a new one lacks its case.
    return "none";
}

const char* confidence_word(location_confidence confidence) {
    switch (confidence) {
    case location_confidence::none: return "none";
    case location_confidence::low: return "low";
    case location_confidence::medium: return "medium";
    case location_confidence::high: return "high";
    }
    return "none";
}

std::string row_extensions_text(const hop_row& row) {
    // Past this test the extensions pointer is known to be set, so it can be dereferenced.
    if (row.is_message() || !row.extensions) return {};
    const reply_extensions& e = *row.extensions;
    std::string text;
    for (std::size_t i = 0; i < e.label_count; ++i) {
        const reply_extensions::label& l = e.labels[i];
        text += i == 0 ? "MPLS label " : ", label ";
        text += std::to_string(l.value) + " exp " + std::to_string(l.exp) + " S " + (l.bottom ? "1" : "0") + " TTL " +
                std::to_string(l.ttl);
    }
    if (e.has_interface) {
        std::string parts;
        // The first part brings the blank after "interface", later ones a comma: "eth0" and index
        // 2 give " eth0, index 2". With no parts the word stands alone, without a trailing blank.
        const auto add = [&](const std::string& part) { parts += (parts.empty() ? " " : ", ") + part; };
        if (e.name_size != 0) add(e.name_text());
        if (e.has_index) add("index " + std::to_string(e.index));
        if (!e.address.is_unspecified()) add(to_text(e.address));
        if (e.has_mtu) add("MTU " + std::to_string(e.mtu));
        // The semicolon appears only when labels came before.
        text += (text.empty() ? "" : "; ") + std::string("interface") + parts;
    }
    return text;
}

} // namespace hop
