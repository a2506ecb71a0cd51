#pragma once
// Cutting an import file into its results before any of them is parsed: the file is either
// one JSON array of results or a sequence of JSON values (one a line, as JSON Lines are, or
// spread over lines). Each piece is the text of one result with the line it starts on, so a
// result that does not parse is named by its line and the others are read all the same.
//
// The cutter only counts brackets and skips strings; it never recurses, so a deeply nested
// or unterminated text costs one pass and no stack.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hop {

// The deepest nesting of arrays and objects a result may have. A traceroute result of either
// format is at most six levels deep; anything far deeper is not one and is not parsed.
inline constexpr int import_depth_max = 64;

enum class piece_kind : std::uint8_t {
    value,        // a complete value, or a run of text that is none (parsing tells)
    too_deep,     // nested deeper than import_depth_max
    unterminated, // the text ends before the value does
};

struct json_piece {
    std::string_view text;
    std::uint64_t line = 1; // the line (from 1) the piece starts on
    std::size_t index = 0;  // the piece's number (from 1) among the pieces of the file
    bool in_array = false;  // an element of the file's top-level array
    piece_kind kind = piece_kind::value;
};

class json_pieces {
public:
    explicit json_pieces(std::string_view text);

    // The next piece; false at the end of the text.
    bool next(json_piece& out);
    // For a piece that did not parse: goes on from the line after its first line, so that one
    // broken line of JSON Lines does not take the lines after it along. A piece of the
    // top-level array is passed over whole instead, as its brackets told where it ends.
    void resume_after(const json_piece& piece);

private:
    void skip_space();
    // The end of the value that starts at pos_ (an object or an array), and its kind.
    std::size_t bracketed_end(piece_kind& kind);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
    std::size_t count_ = 0;
    bool in_array_ = false;
    bool array_seen_ = false;
};

} // namespace hop
