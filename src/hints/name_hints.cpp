/*
 * Guesses where a host stands from the place codes in its reverse DNS name. Two text formats fill
 * the table: places (airports and cities) and rules (where in a domain's names the code stands and
 * how to read it). hint_for() lowers and splits the name, tries the rules of its domain in order,
 * and falls back on generic_hint(), which gives low confidence, only when no rule covers the
 * domain. The pieces cut from the name are views into one lower-case copy, and their offsets lead
 * back to the text as given. installed_hint_table() loads the files once per process.
 */
#include "hints/name_hints.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/file_bytes.h"
#include "platform/data_dir.h"

namespace hop {
namespace {

constexpr std::size_t name_limit = 253; // the longest domain name
// The longest field read_rules() accepts in a line, in bytes.
constexpr std::size_t field_limit = 128;

// These tests know ASCII only and do not depend on the locale, unlike those of <cctype>.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// The letters of a name, lower case, everything else dropped: "Los Angeles" -> "losangeles".
std::string letters_of(std::string_view s) {
    std::string out;
    for (char c : s)
        if (is_letter(c)) out.push_back(lower(c));
    return out;
}

// Empty pieces are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
// hint_for() relies on this to refuse empty labels. The pieces are views into s, which must
// outlive them.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(by, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

// Runs of blanks and tabs count as one separator, so no field is empty and a blank line gives an
// empty list.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole text must be a number: "12x" and the empty text give none. The range test is written
// as a negation so that NaN, for which both comparisons are false, is refused too.
std::optional<double> number_of(std::string_view s, double limit) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !(v >= -limit && v <= limit)) return std::nullopt;
    return v;
}

// An empty text is refused, where std::all_of alone would accept it.
bool all_of_kind(std::string_view s, bool (*kind)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), kind); }

bool code_char(char c) { return is_letter(c) || is_digit(c); }
bool suffix_char(char c) { return code_char(c) || c == '.' || c == '-'; }
bool upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Underscores stand for blanks in the files' place names.
std::string place_name(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '_', ' ');
    return out;
}

// Reader names must be in lower case, as nothing lowers them before this comparison.
std::optional<code_reader> reader_of(std::string_view s) {
    if (s == "codes") return code_reader::codes;
    if (s == "metro") return code_reader::metro;
    if (s == "iata") return code_reader::iata;
    if (s == "clli") return code_reader::clli;
    if (s == "city") return code_reader::city;
    return std::nullopt;
}

// Calls fn(line_number, fields, message_prefix) for each line that holds more than a comment.
template <class F>
void each_line(std::string_view text, std::string_view file, F fn) {
    std::size_t number = 0;
    for (std::string_view line : split(text, '\n')) {
        // Counted before blank and comment lines are skipped, so that messages carry the line
        // number an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A # starts a comment anywhere in the line, even inside a field, so no field can hold
        // one.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const auto fields = fields_of(line);
        if (fields.empty()) continue;
        fn(fields, std::string(file) + ":" + std::to_string(number) + ": ");
    }
}

// "lat lon": a position in degrees.
std::optional<hint_place> place_of(std::string_view lat, std::string_view lon, std::string_view name) {
    const auto la = number_of(lat, 90), lo = number_of(lon, 180);
    if (!la || !lo || name.empty()) return std::nullopt;
    return hint_place{place_name(name), *la, *lo};
}

// Is abbreviation a subsequence of name starting with its first letter ("snjs" of "sanjose")?
bool abbreviates(std::string_view abbreviation, std::string_view name) {
    // Each letter takes the earliest match, which leaves the most of the name for the rest. For
    // "snjs" in "sanjose", s matches at 0, n at 2, j at 3 and s at 5, so i reaches 4, the length
    // of the abbreviation.
    if (abbreviation.empty() || name.empty() || abbreviation[0] != name[0]) return false;
    std::size_t i = 1;
    for (std::size_t j = 1; j < name.size() && i < abbreviation.size(); ++j)
        if (name[j] == abbreviation[i]) ++i;
    return i == abbreviation.size();
}

// The labels of the registered domain at the end of a name: two, or three under a country's
// second level ("example.co.uk").
std::size_t registered_labels(const std::vector<std::string_view>& labels) {
    static const std::unordered_set<std::string_view> second_levels = {"co", "com", "net", "org", "ac", "ne",
                                                                       "or", "gov", "edu", "ad",  "gr"};
    if (labels.size() >= 3 && labels.back().size() == 2 && second_levels.count(labels[labels.size() - 2])) return 3;
    return 2;
}

} // namespace

// A faulty line adds a message and is skipped, and the lines around it still count. Codes, metros
// and regions go straight into the table, where a later line replaces an earlier one with the same
// key; rules are gathered in read and added at the end.
std::vector<std::string> hint_table::read_rules(std::string_view text, std::string_view file) {
    std::vector<std::string> messages;
    std::vector<hint_rule> read;
    each_line(text, file, [&](const std::vector<std::string_view>& f, const std::string& at) {
        const std::string_view kind = f[0];
        for (std::string_view field : f)
            if (field.size() > field_limit) {
                messages.push_back(at + "a field is longer than " + std::to_string(field_limit) + " characters");
                return;
            }
        if (kind == "rule") {
            if (f.size() != 6) {
                messages.push_back(at + "a rule is: rule NAME DOMAIN LABEL PART READERS");
                return;
            }
            hint_rule r;
            r.name = lower_text(f[1]);
            // Names are compared in lower case, and the leading dots go because hint_for() checks
            // for the dot before the suffix itself: ".Example.net" becomes "example.net".
            r.suffix = lower_text(f[2]);
            while (!r.suffix.empty() && r.suffix.front() == '.') r.suffix.erase(0, 1);
            if (!all_of_kind(r.name, code_char) || !all_of_kind(r.suffix, suffix_char)) {
                messages.push_back(at + "the rule's name is letters and digits, its domain a domain name");
                return;
            }
            // Both are read as doubles, so the comparison with the truncated value is what refuses
            // "1.5". The limit of 16 also keeps the casts to int in range.
            const auto label = number_of(f[3], 16), part = number_of(f[4], 16);
            if (!label || !part || *label < 1 || *part < 0 || *label != static_cast<int>(*label) ||
                *part != static_cast<int>(*part)) {
                messages.push_back(at + "the label is a number from 1 to 16, the part one from 0 to 16");
                return;
            }
            r.label = static_cast<int>(*label);
            r.part = static_cast<int>(*part);
            // The order of the readers is kept, and hint_for() tries them in that order. A stray
            // comma makes an empty name, which is unknown and refuses the whole rule.
            for (std::string_view name : split(f[5], ',')) {
                const auto reader = reader_of(name);
                if (!reader) {
                    messages.push_back(at + "unknown reader \"" + std::string(name) +
                                       "\" (codes, metro, iata, clli or city)");
                    return;
                }
                r.readers.push_back(*reader);
            }
            read.push_back(std::move(r));
        } else if (kind == "code") {
            const auto p = f.size() == 6 ? place_of(f[3], f[4], f[5]) : std::nullopt;
            if (!p || !all_of_kind(f[2], is_letter)) {
                messages.push_back(at + "a code is: code RULE LETTERS LATITUDE LONGITUDE PLACE");
                return;
            }
            // The key joins the rule's name and the letters, as in "abc:lon", so the same letters
            // can mean different places under different rules. Neither part can contain a colon
            // that confuses a look-up, since the letters are checked and the rule names hint_for()
            // uses are letters and digits.
            codes_[lower_text(f[1]) + ":" + lower_text(f[2])] = *p;
        } else if (kind == "metro") {
            const auto p = f.size() == 5 ? place_of(f[2], f[3], f[4]) : std::nullopt;
            if (!p || f[1].size() != 3 || !all_of_kind(f[1], is_letter)) {
                messages.push_back(at + "a metro is: metro THREE-LETTERS LATITUDE LONGITUDE PLACE");
                return;
            }
            metros_[lower_text(f[1])] = *p;
        } else if (kind == "region") {
            if (f.size() != 4 || f[2].size() != 2 || !all_of_kind(f[2], is_letter)) {
                messages.push_back(at + "a region is: region RULE TWO-LETTERS COUNTRY[-REGION]");
                return;
            }
            // Raised to upper case because read_clli() uses it as a key of by_region_, where
            // countries are in upper case: "us-ca" becomes "US-CA".
            std::string target(f[3]);
            for (char& c : target) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            regions_[lower_text(f[1]) + ":" + lower_text(f[2])] = target;
        } else if (kind == "avoid") {
            // Words generic_hint() must not read as a place, even when they match a code or a
            // city. Rules are not affected by them.
            for (std::size_t i = 1; i < f.size(); ++i) avoided_.insert(lower_text(f[i]));
        } else {
            messages.push_back(at + "unknown line \"" + std::string(kind) + "\" (rule, code, metro, region or avoid)");
        }
    });
    // The later file's rules go first.
    rules_.insert(rules_.begin(), std::make_move_iterator(read.rbegin()), std::make_move_iterator(read.rend()));
    return messages;
}

// Here the first entry of a key wins, unlike the codes of read_rules(), so the order of the lines
// matters.
std::vector<std::string> hint_table::read_places(std::string_view text, std::string_view file) {
    std::vector<std::string> messages;
    each_line(text, file, [&](const std::vector<std::string_view>& f, const std::string& at) {
        if (f[0] == "airport") {
            const auto p = f.size() == 8 ? place_of(f[2], f[3], f[7]) : std::nullopt;
            // p is empty whenever the count of fields is wrong, so testing it first protects the
            // indexing that follows.
            if (!p || f[1].size() != 3 || !all_of_kind(f[1], code_char) || f[4].size() != 2 ||
                !all_of_kind(f[4], upper_letter) || (f[6] != "large" && f[6] != "medium")) {
                messages.push_back(at +
                                   "an airport is: airport IATA LATITUDE LONGITUDE COUNTRY REGION "
                                   "large|medium PLACE");
                return;
            }
            const std::string code = lower_text(f[1]);
            if (airports_.count(code)) return; // the first of a code counts
            airports_[code] = airport{*p, std::string(f[4]), std::string(f[5]), f[6] == "large"};
            airport_order_.push_back(code);
            // Filed under both the region and the country, for example "US-CA" and "US", so that
            // read_clli() can search by either. A code enters these lists only after airports_
            // holds it.
            by_region_[std::string(f[5])].push_back(code);
            by_region_[std::string(f[4])].push_back(code);
        } else if (f[0] == "city") {
            const auto p = f.size() == 6 ? place_of(f[2], f[3], f[5]) : std::nullopt;
            // Reduced to its letters so that it compares with a run of letters from a host name:
            // "Los_Angeles" becomes "losangeles". A name without ASCII letters gives an empty key
            // and is refused below.
            const std::string key = f.size() > 1 ? letters_of(f[1]) : std::string();
            if (!p || key.empty() || (f[4] != "major" && f[4] != "minor")) {
                messages.push_back(at + "a city is: city NAME LATITUDE LONGITUDE major|minor PLACE");
                return;
            }
            if (cities_.count(key)) return; // the first, the largest, of a name counts
            cities_[key] = *p;
            if (f[4] == "major") major_cities_.insert(key);
        } else {
            messages.push_back(at + "unknown line \"" + std::string(f[0]) + "\" (airport or city)");
        }
    });
    return messages;
}

// Reads four letters that abbreviate a city and two that stand for its region. The caller must
// pass six lower-case letters: read_code() checks the length, and hint_for() supplies letters
// only.
std::optional<hint_table::reading> hint_table::read_clli(const hint_rule& rule, std::string_view letters) const {
    const std::string city(letters.substr(0, 4));
    const std::string region(letters.substr(4, 2));
    std::vector<std::string> wanted;
    // The rule's own meaning of the two letters comes before the one given for all rules under
    // "*".
    if (const auto it = regions_.find(rule.name + ":" + region); it != regions_.end()) {
        wanted.push_back(it->second);
    } else if (const auto all = regions_.find("*:" + region); all != regions_.end()) {
        wanted.push_back(all->second);
    } else {
        // With no region line, the letters are tried as a US state, then a Canadian province, then
        // a country: "ca" gives "US-CA", "CA-CA" and "CA". The subtraction works only on
        // lower-case letters.
        std::string upper = region;
        for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
        wanted = {"US-" + upper, "CA-" + upper, upper};
    }
    // A large airport's city before a medium one's, then the shorter name: the city that is
    // most likely meant, and the one the letters abbreviate most closely.
    const airport* best = nullptr;
    std::size_t best_length = 0;
    for (const std::string& where : wanted) {
        const auto list = by_region_.find(where);
        if (list == by_region_.end()) continue;
        for (const std::string& code : list->second) {
            // at() finds the code, since read_places() adds to airports_ before it lists a code by
            // region.
            const airport& a = airports_.at(code);
            const std::string name = letters_of(a.place.name);
            if (!abbreviates(city, name)) continue;
            // On a full tie the earlier airport stays, so the order of the places file decides.
            if (!best || (a.large && !best->large) || (a.large == best->large && name.size() < best_length)) {
                best = &a;
                best_length = name.size();
            }
        }
        // Tested after each region, so a match in an earlier one wins even over a larger airport
        // in a later one.
        if (best) return reading{best->place, std::string(letters)};
    }
    return std::nullopt;
}

std::optional<hint_table::reading> hint_table::read_code(const hint_rule& rule, code_reader reader,
                                                         std::string_view letters) const {
    // The tables have lower-case keys, so letters must already be lowered. A reader that finds
    // nothing gives none, and hint_for() goes on to the rule's next reader.
    const std::string key(letters);
    switch (reader) {
    case code_reader::codes:
        if (const auto it = codes_.find(rule.name + ":" + key); it != codes_.end()) return reading{it->second, key};
        break;
    case code_reader::metro:
        if (const auto it = metros_.find(key); it != metros_.end()) return reading{it->second, key};
        break;
    case code_reader::iata:
        // Medium airports count here, because a rule has said that a code stands in this spot;
        // generic_hint() takes large ones only.
        if (const auto it = airports_.find(key); it != airports_.end()) return reading{it->second.place, key};
        break;
    case code_reader::clli:
        if (letters.size() == 6) return read_clli(rule, letters);
        break;
    case code_reader::city:
        // Shorter texts are not tried as city names. Minor cities count here, unlike in
        // generic_hint().
        if (letters.size() >= 4)
            if (const auto it = cities_.find(key); it != cities_.end()) return reading{it->second, key};
        break;
    }
    return std::nullopt;
}

std::optional<name_hint> hint_table::generic_hint(const std::vector<std::string_view>& labels,
                                                  std::string_view original) const {
    if (labels.size() < 3) return std::nullopt;
    // The number of labels ahead of the registered domain. It can be 0, as for "example.co.uk",
    // and then the loop does not run.
    const std::size_t end = labels.size() - registered_labels(labels);
    // From the label nearest the domain outwards: the first label is the interface or host.
    for (std::size_t i = end; i-- > 0;) {
        for (std::string_view part : split(labels[i], '-')) {
            std::size_t n = 0;
            while (n < part.size() && is_letter(part[n])) ++n;
            const std::string_view letters = part.substr(0, n), digits = part.substr(n);
            // Letters then one to three digits, and nothing else: "lhr15", "London1".
            if (digits.empty() || digits.size() > 3 || !all_of_kind(digits, is_digit)) continue;
            const std::string key(letters);
            if (avoided_.count(key)) continue;
            std::optional<hint_place> place;
            // Three letters are a metro code first and a large airport's code second; five or more
            // must be the full name of a major city. Four letters match nothing here.
            if (key.size() == 3) {
                if (const auto m = metros_.find(key); m != metros_.end()) {
                    place = m->second;
                } else if (const auto a = airports_.find(key); a != airports_.end() && a->second.large) {
                    place = a->second.place;
                }
            } else if (key.size() >= 5 && major_cities_.count(key)) {
                // The key is there, because read_places() marks a city as major only after adding
                // it to cities_.
                place = cities_.at(key);
            }
            if (place) {
                // The labels are views into the lower-case copy of original: the same offsets.
                const auto at = static_cast<std::size_t>(part.data() - labels.front().data());
                return name_hint{place->name,
                                 place->latitude,
                                 place->longitude,
                                 key,
                                 std::string(original.substr(at, part.size())),
                                 "generic",
                                 hint_confidence::low};
            }
        }
    }
    return std::nullopt;
}

// A name that is empty, too long, malformed or without a known code gives none. Rules come first,
// in the order of rules_, and a domain that has a rule does not reach the generic guess.
std::optional<name_hint> hint_table::hint_for(std::string_view reverse_name) const {
    // A fully qualified name may end in the root's dot, which would otherwise make an empty last
    // label.
    if (!reverse_name.empty() && reverse_name.back() == '.') reverse_name.remove_suffix(1);
    if (reverse_name.empty() || reverse_name.size() > name_limit) return std::nullopt;
    for (char c : reverse_name)
        if (!suffix_char(c) && c != '_') return std::nullopt;
    // Lowering changes no length, so an offset in name is the same in reverse_name. name must live
    // as long as labels, whose views point into it.
    const std::string name = lower_text(reverse_name);
    const auto labels = split(name, '.');
    for (std::string_view label : labels)
        if (label.empty()) return std::nullopt;

    bool ruled = false;
    for (const hint_rule& rule : rules_) {
        // The suffix must follow a dot and at least one more character: "a.example.net" matches
        // "example.net", while "example.net" itself and "myexample.net" do not. The length test
        // comes first and keeps the subtractions below from wrapping.
        if (name.size() <= rule.suffix.size() + 1 ||
            name.compare(name.size() - rule.suffix.size(), rule.suffix.size(), rule.suffix) != 0 ||
            name[name.size() - rule.suffix.size() - 1] != '.')
            continue;
        ruled = true;
        // Labels are counted outwards from the domain. For "ae1.lhr15.example.net" under
        // "example.net", own is 2 and left is 2, so label 1 is labels[1], "lhr15", and label 2 is
        // "ae1".
        const std::size_t own = split(rule.suffix, '.').size();
        const std::size_t left = labels.size() - own;
        // A name too short for this rule may still fit another rule of the same domain, so the
        // search goes on.
        if (static_cast<std::size_t>(rule.label) > left) continue;
        const std::string_view label = labels[left - static_cast<std::size_t>(rule.label)];
        std::string_view part = label;
        // Part 0 means the whole label; others count the pieces between hyphens from 1, so part 2
        // of "cr1-lhr15" is "lhr15".
        if (rule.part > 0) {
            const auto parts = split(label, '-');
            if (static_cast<std::size_t>(rule.part) > parts.size()) continue;
            part = parts[static_cast<std::size_t>(rule.part) - 1];
        }
        // Only the leading letters are the code: "lhr15" gives "lhr". Whatever follows them is not
        // checked, and a part that starts with a digit gives no code.
        std::size_t n = 0;
        while (n < part.size() && is_letter(part[n])) ++n;
        if (n == 0) continue;
        for (code_reader reader : rule.readers)
            if (auto r = read_code(rule, reader, part.substr(0, n))) {
                // The label as it stands in the name that was given.
                const std::size_t at = static_cast<std::size_t>(part.data() - name.data());
                return name_hint{r->place.name,
                                 r->place.latitude,
                                 r->place.longitude,
                                 r->code,
                                 std::string(reverse_name.substr(at, part.size())),
                                 rule.name,
                                 hint_confidence::medium};
            }
    }
    // A rule's domain whose code stands nowhere the rules say is not guessed at.
    if (ruled) return std::nullopt;
    return generic_hint(labels, reverse_name);
}

// Returns the messages to show. A missing file gives none, as the user's rules file is optional,
// and leaves the table unchanged.
std::vector<std::string> read_hint_file(hint_table& table, const std::string& path, bool rules) {
    byte_buffer bytes;
    switch (read_file_bytes(path, hint_file_limit, bytes)) {
    case file_status::ok: break;
    case file_status::missing: return {};
    case file_status::too_large: return {too_large_message(path, hint_file_limit / mebibyte)};
    case file_status::not_regular: return {"File " + path + " is not a regular file"};
    case file_status::unreadable: return {"File " + path + " cannot be read"};
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return rules ? table.read_rules(text, path) : table.read_places(text, path);
}

std::string user_rules_path() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks, and HOME
    // is used instead.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/hopscope/rules.txt";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/share/hopscope/rules.txt";
    // With neither variable usable there is no path, and the caller skips the user's file.
    return {};
}

const hint_table& installed_hint_table(std::vector<std::string>* messages) {
    // Static so that the messages of the one load can be given to later callers too; it is
    // declared before table, whose initializer fills it.
    static std::vector<std::string> told;
    // Built at the first call. Initialization of a local static is thread-safe, so concurrent
    // callers wait for it, and afterwards the table is const.
    static const hint_table table = [] {
        hint_table t;
        const std::string folder = data_directory() + "/hints/";
        // A build tree's dictionary is made in the build tree, which its marker names.
        std::string places = folder + "places.txt";
        if (const std::string built = build_tree_entry("hint-places"); !built.empty() && !std::ifstream(places))
            places = built;
        for (auto& m : read_hint_file(t, places, false)) told.push_back(std::move(m));
        for (auto& m : read_hint_file(t, folder + "rules.txt", true)) told.push_back(std::move(m));
        // Read last, so that the user's rules are tried before the installed ones and the user's
        // codes, metros and regions replace those with the same key.
        if (const std::string user = user_rules_path(); !user.empty())
            for (auto& m : read_hint_file(t, user, true)) told.push_back(std::move(m));
        return t;
    }();
    // Callers that pass null want only the table; others get a copy, which replaces what their
    // vector held.
    if (messages) *messages = told;
    return table;
}

// Looks the name up in the installed table; the first call also pays for reading the files.
std::optional<name_hint> hint_for(std::string_view reverse_name) {
    return installed_hint_table().hint_for(reverse_name);
}

} // namespace hop
