/*
 * Explains where an address is placed and what each location source said about it. run_locate
 * takes one request from the command line, or one a line from a stream by way of read_bounded_line
 * and read_locate_line. explain_hop asks the sources one by one and then runs the
 * location_resolver on the same address, so a locate_answer holds both the separate answers and
 * the final row. locate_text and locate_json only format that answer. The table, the look-ups and
 * the extra sources are made once in run_locate and serve all its requests.
 */
#include "app/headless_locate.h"

#include <cstdio>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/headless_trace.h"
#include "app/trace_json.h"
#include "location/loc_answers.h"
#include "location/location_text.h"
#include "placement/candidate.h"
#include "placement/rtt_check.h"
#include "platform/linux/system_name_service.h"
#include "tracing/row_text.h"

namespace hop {

namespace {

using json = nlohmann::ordered_json;

// An indent of -1 keeps the value on one line. The replace handler swaps bytes that are not valid
// UTF-8 for the replacement character, where the default handler would throw; names may come from
// the network.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Hands the look-ups to a lookup the caller keeps, so that the sources' answers and the
// resolver's come from the same one (and its remembered answers).
class borrowed_loc final : public loc_lookup {
public:
    // The pointer is not owned and must outlive this object. It may be null, and then no look-up
    // finds anything.
    explicit borrowed_loc(loc_lookup* inner) : inner_(inner) {}
    std::optional<entry_t> get_loc(ip_address address, std::string& name) override {
        return inner_ != nullptr ? inner_->get_loc(address, name) : std::nullopt;
    }

private:
    loc_lookup* inner_;
};

// An entry keeps a magnitude and a hemisphere letter: 33.9 with 'S' becomes -33.9, and any other
// letter leaves the sign alone. Longitude does the same with 'W'.
double signed_latitude(const entry_t& e) { return e.lat_hemisphere[0] == 'S' ? -e.latitude : e.latitude; }
double signed_longitude(const entry_t& e) { return e.lon_hemisphere[0] == 'W' ? -e.longitude : e.longitude; }

// The wording for the text output; cache_word below gives the shorter values for JSON.
const char* cache_words(cache_file from) {
    switch (from) {
    case cache_file::correction: return "your correction";
    case cache_file::update: return "update cache";
    case cache_file::hosts: return "hosts cache";
    case cache_file::networks: return "networks cache";
    case cache_file::none: break;
    }
    return "cache";
}

const char* cache_word(cache_file from) {
    switch (from) {
    case cache_file::correction: return "correction";
    case cache_file::update: return "update";
    case cache_file::hosts: return "hosts";
    case cache_file::networks: return "networks";
    case cache_file::none: break;
    }
    return "none";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string degrees_text(double latitude, double longitude) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f,%.4f", latitude, longitude);
    return text;
}

} // namespace

// Splits the line at blanks and returns either a request or an error, never both. The words are
// views into `line`, so whatever is kept is copied into strings.
locate_line read_locate_line(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    locate_line read;
    if (words.empty() || words.size() > 3) {
        read.error = "expected ADDRESS [HOSTNAME [RTT_MS]], got ";
        read.error += std::to_string(words.size());
        read.error += words.size() == 1 ? " word" : " words";
        return read;
    }
    const auto address = parse_address_text(words[0]);
    if (!address) {
        read.error = "\"" + std::string(words[0]) + "\" is not an IP address";
        return read;
    }
    locate_request request;
    request.address = *address;
    if (words.size() >= 2) request.name = std::string(words[1]);
    // With fewer than three words rtt_us keeps the default of locate_request.
    if (words.size() == 3 && !parse_rtt_ms(words[2], request.rtt_us)) {
        read.error = "\"" + std::string(words[2]) + "\" is not a round trip in milliseconds (0 to 600000)";
        return read;
    }
    read.request = std::move(request);
    return read;
}

// Fills the answer in two passes: first each source on its own, for the report, then the
// resolver's own decision. names and loc may be null, which skips the reverse look-up and the LOC
// query.
locate_answer explain_hop(const locate_request& request, const location_table& table, loc_lookup* loc,
                          name_service* names, const extra_sources& extra) {
    locate_answer answer;
    answer.request = request;
    // A name in the request, even an empty one, replaces the reverse look-up.
    if (request.name) {
        answer.name = *request.name;
    } else if (names != nullptr) {
        answer.name = names->reverse_name(request.address).value_or("");
    }
    answer.cache_entry = table.find_entry(request.address);
    if (loc != nullptr) {
        // Set before the query, so that "asked but nothing found" can be told from "not asked".
        answer.loc_asked = true;
        // get_loc takes the name by non-const reference, so it works on a copy and answer.name
        // stays as it was.
        std::string asked = answer.name;
        if (const auto e = loc->get_loc(request.address, asked)) {
            // The LOC entry is turned into a candidate with signed coordinates, so that
            // position_of can describe it as a position.
            candidate c;
            c.source = candidate_source::dns_loc;
            c.at = {signed_latitude(*e), signed_longitude(*e)};
            answer.loc = position_of(c, location_source::dns_loc);
        }
    }
    // The hint is read out of the router's name, so without a name there is nothing to ask.
    if (extra.hints != nullptr && !answer.name.empty()) answer.hint = extra.hints->hint_for(answer.name);
    if (extra.geoip) answer.geoip = extra.geoip->geoip_lookup(request.address);

    // The hop as a trace's first hop: located, then checked against the home position (a
    // single hop has no earlier hops to lean on).
    location_resolver resolver(table, std::make_unique<borrowed_loc>(loc));
    resolver.set_extra_sources(extra);
    answer.row.address = request.address;
    answer.row.name = answer.name;
    answer.row.rtt_us = request.rtt_us;
    // The resolver has a borrowed_loc even when loc is null, so this flag tells it whether LOC
    // records are to be asked for.
    hop_location found = resolver.locate(answer.row, loc != nullptr);
    // Left empty and passed with TTL 1, as no earlier hop exists to compare with.
    std::vector<route_anchor> anchors;
    resolver.settle(found, answer.row, 1, anchors);
    // Moved into the row only after settle has worked on `found`. The formatters read the outcome
    // from the row.
    answer.row.position = std::move(found.position);
    answer.row.location = std::move(found.detail);
    return answer;
}

// Builds the report for a person, one labelled line a source and the decision last. A negative
// rtt_us stands for a round trip that was not given.
std::string locate_text(const locate_answer& a, const extra_sources& extra) {
    std::string out = "hop " + to_text(a.request.address);
    if (!a.name.empty()) out += " (" + a.name + ")";
    out += a.request.rtt_us >= 0 ? ", round trip " + rtt_words(a.request.rtt_us) : ", round trip not given";
    out += "\n";
    const auto line = [&out](const char* what, const std::string& text) {
        char head[24];
        // Two spaces and a label padded to 14 make the texts start in one column. An empty label
        // gives a blank head, which sets the candidate lines under the check.
        std::snprintf(head, sizeof head, "  %-14s", what);
        out += head;
        out += text;
        out += '\n';
    };
    line("caches:",
         a.cache_entry ? std::string(cache_words(a.cache_entry->from)) + "  " + location_text(*a.cache_entry) : "none");
    line("DNS LOC:", !a.loc_asked ? "not asked" : a.loc ? a.loc->text : "none");
    if (a.name.empty())
        line("router name:", "no name");
    else if (a.hint)
        line("router name:", a.hint->place + " (" + a.hint->code + " in \"" + a.hint->label + "\", " + a.hint->rule +
                                 " rule, " + (a.hint->confidence == hint_confidence::medium ? "medium" : "low") +
                                 " confidence)");
    else
        line("router name:", "none");
    if (a.geoip) {
        std::string place = a.geoip->city;
        // Gives "City, Country", or just the one that is known; the coordinates follow in either
        // case.
        if (!a.geoip->country.empty()) place += (place.empty() ? "" : ", ") + a.geoip->country;
        line("GeoIP:", place + (place.empty() ? "" : "  ") + degrees_text(a.geoip->latitude, a.geoip->longitude));
    } else {
        line("GeoIP:", "none");
    }
    // Null when the row carries no detail, so the uses below test it first.
    const hop_location_detail* d = a.row.location.get();
    std::string as_text = "not known";
    if (d && d->as_number != 0) {
        as_text = "AS";
        as_text += std::to_string(d->as_number);
        as_text += ' ';
        as_text += d->as_name;
    }
    line("AS:", as_text);
    // The order of these cases matters: without a round trip there is no distance to allow,
    // whether or not a home position is set.
    if (a.request.rtt_us < 0)
        line("check:", "none: no round trip given");
    else if (extra.home) {
        std::string check = "from the home position ";
        check += degrees_text(extra.home->latitude, extra.home->longitude);
        check += ", ";
        check += rtt_words(a.request.rtt_us);
        check += " allows ";
        // The cast drops the fraction, so an allowance of 1234.9 km prints as 1234.
        check += std::to_string(static_cast<long>(rtt_allowance_km(a.request.rtt_us)));
        check += " km";
        line("check:", check);
    } else
        line("check:", "none: no home position (--home), and a single hop has no earlier hops to lean on");
    if (d) {
        // An accepted candidate prints its words and "taken", with a reason added if it has one.
        // One that was not accepted prints its reason alone.
        for (const location_candidate& c : d->candidates) {
            std::string text = candidate_words(candidate_from(c));
            if (c.accepted) text += c.reason.empty() ? " taken" : " taken; " + c.reason;
            line("", c.accepted ? text : c.reason);
        }
    }
    std::string result = located_by_text(a.row);
    if (a.row.position) {
        result += "  " + a.row.position->text;
        if (d) result += std::string("  (") + confidence_word(d->confidence) + " confidence)";
    }
    line("located by:", result);
    return out;
}

// Starts from the JSON of a trace row, so that both outputs describe a hop with the same fields,
// then adds what each source said.
std::string locate_json(const locate_answer& a) {
    // The TTL of 1 is only there to satisfy trace_row_json; the loop below leaves it out, along
    // with the row's kind, which would overwrite "locate".
    json row = json::parse(trace_row_json(a.row, 1));
    json j = json::object();
    j["kind"] = "locate";
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() == "kind" || it.key() == "ttl") continue;
        j[it.key()] = it.value();
    }
    // Assigning to a key that is already there replaces its value, so the full answer's name wins
    // over one copied from the row.
    j["name"] = a.name.empty() ? json(nullptr) : json(a.name);
    j["located_by"] = located_by_text(a.row);
    json sources = json::object();
    sources["caches"] = a.cache_entry ? json{{"source", cache_word(a.cache_entry->from)},
                                             {"latitude", signed_latitude(*a.cache_entry)},
                                             {"longitude", signed_longitude(*a.cache_entry)}}
                                      : json(nullptr);
    // Three outcomes: the string "not asked", an object with the coordinates, or null when the
    // query found nothing.
    sources["dns_loc"] = !a.loc_asked ? json("not asked")
                         : a.loc      ? json{{"latitude", a.loc->latitude}, {"longitude", a.loc->longitude}}
                                      : json(nullptr);
    sources["router_name"] =
        a.hint ? json{{"place", a.hint->place},
                      {"code", a.hint->code},
                      {"rule", a.hint->rule},
                      {"confidence", a.hint->confidence == hint_confidence::medium ? "medium" : "low"},
                      {"latitude", a.hint->latitude},
                      {"longitude", a.hint->longitude}}
               : json(nullptr);
    // City and country become null when empty, while the coordinates are written whenever GeoIP
    // answered.
    sources["geoip"] = a.geoip ? json{{"city", a.geoip->city.empty() ? json(nullptr) : json(a.geoip->city)},
                                      {"country", a.geoip->country.empty() ? json(nullptr) : json(a.geoip->country)},
                                      {"latitude", a.geoip->latitude},
                                      {"longitude", a.geoip->longitude}}
                               : json(nullptr);
    j["sources"] = sources;
    return dump(j);
}

// Has the same one-line form as an answer, so a reader can tell the two apart by "kind".
std::string locate_error_json(int line_number, const std::string& message) {
    return dump(json{{"kind", "error"}, {"line", line_number}, {"message", message}});
}

namespace {

// The next line of `in` without its newline, at most locate_line_limit characters: the rest of
// a longer line is read past and dropped, and `too_long` says so. False at the end of input.
bool read_bounded_line(std::istream& in, std::string& text, bool& too_long) {
    text.clear();
    too_long = false;
    // Tells a last line without a newline, which is still returned, from the real end of input. An
    // empty line ends at its newline and returns true with no text.
    bool any = false;
    // c is an int so that the end marker differs from every byte value.
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        // Characters past the limit are still read, so the next call starts on a new line, but
        // they take no memory. A line of exactly the limit is not too long.
        if (text.size() < locate_line_limit)
            text.push_back(static_cast<char>(c));
        else
            too_long = true;
    }
    return any;
}

} // namespace

// Returns 0 when every request could be read, 1 when some input line could not. A request for
// which no source knows a place is still an answer, not a failure.
int run_locate(const command_line& line, std::istream& in) {
    location_table table;
    load_headless_caches(table);
    const extra_sources extra = headless_sources(line.trace);
    // Declared before loc, which holds a plain pointer to it, so that it is destroyed later.
    const std::unique_ptr<name_service> names = make_system_name_service();
    std::unique_ptr<loc_lookup> loc;
    // Without LOC records loc stays null, which explain_hop reports as "not asked". loc_answers
    // wraps the DNS look-up for the whole run, so the resolver and the report share it.
    if (line.trace.loc_records) loc = std::make_unique<loc_answers>(std::make_unique<dns_loc_lookup>(names.get()));
    const bool json_lines = line.trace.format == trace_format::json;

    const auto answer = [&](const locate_request& request) {
        const locate_answer a = explain_hop(request, table, loc.get(), names.get(), extra);
        const std::string text = json_lines ? locate_json(a) + "\n" : locate_text(a, extra);
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed after each answer, so that a program feeding lines through a pipe can read one
        // reply before it sends the next line.
        std::fflush(stdout);
    };
    if (line.locate.address != "-") {
        locate_request request;
        // An address other than "-" must already be known to parse when it gets here.
        request.address = *parse_address_text(line.locate.address);
        request.name = line.locate.name;
        request.rtt_us = line.locate.rtt_us;
        answer(request);
        return 0;
    }
    int status = 0;
    int number = 0;
    std::string text;
    bool too_long = false;
    while (read_bounded_line(in, text, too_long)) {
        ++number;
        // The text of a line that is too long is only its start, so it is reported as an error
        // even when that start is blank.
        if (!too_long && text.find_first_not_of(" \t\r") == std::string::npos) continue;
        const locate_line read = too_long
                                     ? locate_line{std::nullopt, "the line is longer than " +
                                                                     std::to_string(locate_line_limit) + " characters"}
                                     : read_locate_line(text);
        if (!read.request) {
            // One bad line makes the final status 1, but the lines after it are still answered.
            status = 1;
            // JSON errors go to standard output among the answers, in input order, so a reader can
            // match replies to lines. In text mode they go to standard error.
            if (json_lines) {
                const std::string error = locate_error_json(number, read.error) + "\n";
                std::fwrite(error.data(), 1, error.size(), stdout);
                std::fflush(stdout);
            } else {
                std::fprintf(stderr, "hopscope: line %d: %s\n", number, read.error.c_str());
            }
            continue;
        }
        answer(*read.request);
    }
    return status;
}

} // namespace hop
