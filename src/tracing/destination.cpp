/*
 * Reduces typed text to one destination word and keeps the latest ones in a fixed array.
 * accept_destination cuts the text, takes first_word and passes a copy to add; newest_first reads
 * the array backwards. history_count doubles as the fill level until the array is full.
 */
#include "tracing/destination.h"

#include <algorithm>
#include <limits>

namespace hop {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
} // namespace

std::string first_word(std::string_view typed) {
    // With only blanks both iterators reach the end and the word is empty.
    const auto begin = std::find_if_not(typed.begin(), typed.end(), is_blank);
    const auto end = std::find_if(begin, typed.end(), is_blank);
    return std::string(begin, end);
}

std::vector<std::string> destination_history::newest_first() const {
    const std::size_t shown =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(history_count, 0)), history_slots);
    std::vector<std::string> out;
    out.reserve(shown);
    for (std::size_t i = shown; i > 0; --i) out.push_back(words[i - 1]);
    return out;
}

void destination_history::add(std::string word) {
    // Stops at the largest value, since overflowing a signed count is undefined.
    if (history_count < std::numeric_limits<std::int32_t>::max()) ++history_count;
    if (history_count >= 1 && static_cast<std::size_t>(history_count) <= history_slots) {
        words[static_cast<std::size_t>(history_count) - 1] = std::move(word);
        return;
    }
    // From the 21st word on, the oldest drops out of words[0] and the newest takes words[19].
    std::move(words.begin() + 1, words.end(), words.begin());
    words.back() = std::move(word);
}

std::optional<std::string> accept_destination(std::string_view box_text, destination_history& history) {
    std::string word = first_word(box_text.substr(0, std::min(box_text.size(), destination_max_chars)));
    if (word.empty()) return std::nullopt;
    history.add(word);
    return word;
}

} // namespace hop
