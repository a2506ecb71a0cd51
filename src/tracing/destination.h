#pragma once
// The destination of a trace as the user types it, and the history of earlier ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hop {

// The first blank-delimited word: leading blanks skipped, everything from the next blank on
// dropped. Empty when the text holds no word.
std::string first_word(std::string_view typed);

// The destination box reads at most this many characters.
inline constexpr std::size_t destination_max_chars = 254;
inline constexpr std::size_t history_slots = 20;

// Destinations accepted since the program started: the 20 newest, oldest first, and the
// count of all of them (not capped). Duplicates are kept.
struct destination_history {
    std::array<std::string, history_slots> words; // slot 1 of the dialog is words[0]
    std::int32_t history_count = 0;

    // What the destination box lists: the newest min(history_count, 20), newest first.
    std::vector<std::string> newest_first() const;
    void add(std::string word);
};

// The OK button of the destination dialog: the box text (cut to 254 characters) gives the
// destination, its first word, which also goes into the history. No destination when the
// text is empty or holds only blanks; the history is then left as it was.
std::optional<std::string> accept_destination(std::string_view box_text, destination_history& history);

} // namespace hop
