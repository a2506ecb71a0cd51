#pragma once
// Router-name hints: a place read from a hop's reverse name. A rule for an operator's domain
// says which label holds the place code and how the code is read (an operator's own code, a
// metro code, an IATA airport code, a six-letter city-and-region code, a city name run
// together); a name of a domain without a rule is placed only where a label has the strong
// form of a place code, with a lower confidence. The codes are looked up in a dictionary of
// airports and cities and in the rules' own code lists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace hop {

enum class hint_confidence {
    low,   // a generic hint: the form of a label, no rule for the domain
    medium // a rule of the domain's operator said where the code stands
};

struct name_hint {
    std::string place;   // the place's name, as the dictionary has it
    double latitude = 0; // degrees, north positive
    double longitude = 0;
    std::string code;  // the letters read as a code, lower case ("lon", "londen", "newyork")
    std::string label; // the label (or its dash-separated part) they were read from, as it stands
    std::string rule;  // the operator whose rule read it, "generic" for the generic hint
    hint_confidence confidence = hint_confidence::low;
};

// How a code is read.
enum class code_reader : std::uint8_t {
    codes, // the rule's own code list
    metro, // a metro code (LON, NYC, TYO)
    iata,  // an IATA airport code
    clli,  // four letters of a city and two of its region (londen, nycmny, asbnva)
    city   // a city name run together (NewYork, LosAngeles)
};

struct hint_rule {
    std::string name;                 // the operator ("ntt"); also the key of its code list
    std::string suffix;               // the domain, lower case, no leading dot ("gin.ntt.net")
    int label = 1;                    // 1: the label just left of the suffix, 2: the one left of that, ...
    int part = 0;                     // 0: the whole label; 1..: that dash-separated part of it
    std::vector<code_reader> readers; // tried in this order
};

struct hint_place {
    std::string name;
    double latitude = 0;
    double longitude = 0;
};

// The largest rules or places file read.
inline constexpr std::size_t hint_file_limit = 16 * 1024 * 1024;

class hint_table {
public:
    // Reads a rules file's text (lines of "rule", "code", "metro", "region", "avoid"; '#'
    // starts a comment). A bad line is left out and told as "FILE:LINE: what is wrong"; the
    // rest is read. Rules read later are tried before those read earlier, so a user's file
    // can take over a domain. Returns the messages.
    std::vector<std::string> read_rules(std::string_view text, std::string_view file);
    // Reads a places file's text (lines of "airport" and "city"), in the same way.
    std::vector<std::string> read_places(std::string_view text, std::string_view file);

    // The place the reverse name points to, or none.
    std::optional<name_hint> hint_for(std::string_view reverse_name) const;

    std::size_t rule_count() const { return rules_.size(); }
    std::size_t airport_count() const { return airports_.size(); }
    std::size_t city_count() const { return cities_.size(); }

private:
    struct airport {
        hint_place place;
        std::string country; // ISO 3166-1 ("US")
        std::string region;  // ISO 3166-2 ("US-VA")
        bool large = false;
    };
    struct reading {
        hint_place place;
        std::string code;
    };

    std::optional<reading> read_code(const hint_rule& rule, code_reader reader, std::string_view letters) const;
    std::optional<reading> read_clli(const hint_rule& rule, std::string_view letters) const;
    // labels: the labels of the lower-case copy of original, the name as it was given.
    std::optional<name_hint> generic_hint(const std::vector<std::string_view>& labels, std::string_view original) const;

    std::vector<hint_rule> rules_;
    std::unordered_map<std::string, hint_place> codes_; // "rule:code"
    std::unordered_map<std::string, hint_place> metros_;
    std::unordered_map<std::string, std::string> regions_; // "rule:xx" -> "GB" or "US-VA"
    std::unordered_set<std::string> avoided_;
    std::unordered_map<std::string, airport> airports_;                   // lower-case IATA code
    std::unordered_map<std::string, hint_place> cities_;                  // letters of the name, lower case
    std::unordered_set<std::string> major_cities_;                        // letters of the cities of the largest list
    std::vector<std::string> airport_order_;                              // codes in file order
    std::unordered_map<std::string, std::vector<std::string>> by_region_; // "US-VA", "GB" -> codes
};

// The table of the installed data: the places file data_directory()/hints/places.txt (for a
// program of a build tree without one there, the file its marker names as "hint-places"),
// data_directory()/hints/rules.txt, then the user's rules
// ($XDG_DATA_HOME/hopscope/rules.txt, $HOME/.local/share/hopscope/rules.txt without it).
// Read once, on the first call; the messages of bad lines go to messages (may be null).
const hint_table& installed_hint_table(std::vector<std::string>* messages = nullptr);

// installed_hint_table().hint_for(reverse_name).
std::optional<name_hint> hint_for(std::string_view reverse_name);

// Reads a file into table through read (read_rules or read_places); a file that is missing is
// silent, one that cannot be read or is over hint_file_limit is told. Returns the messages.
std::vector<std::string> read_hint_file(hint_table& table, const std::string& path, bool rules);

// The user's rules file: $XDG_DATA_HOME/hopscope/rules.txt (when XDG_DATA_HOME is an
// absolute path), $HOME/.local/share/hopscope/rules.txt otherwise; empty without either.
std::string user_rules_path();

} // namespace hop
