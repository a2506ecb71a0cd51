// The text scanner over a whole buffer and over a text read in pieces: both must read the
// same tokens, numbers, characters, lines and line numbers wherever the pieces break.

#include "base/text_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hop {
namespace {

// Hands out the text at most `piece` bytes at a time.
class pieces final : public text_input {
public:
    pieces(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
    std::size_t read_some(char* to, std::size_t n) override {
        const std::size_t k = std::min({n, piece_, text_.size() - at_});
        std::memcpy(to, text_.data() + at_, k);
        at_ += k;
        return k;
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Reads the text with every operation in turn and writes down what each gave.
std::vector<std::string> transcript(text_scanner& in) {
    std::vector<std::string> out;
    std::string s;
    std::uint32_t u = 0;
    std::int32_t i = 0;
    char c = 0;
    std::size_t length = 0;
    auto note = [&](const std::string& what) { out.push_back(what + " @" + std::to_string(in.line())); };
    const std::size_t t1 = in.read_token(s, 4);
    note("token " + s + " " + std::to_string(t1));
    note(in.read_u32(u) ? "u32 " + std::to_string(u) : "no u32");
    note(in.read_u32(u) ? "u32 " + std::to_string(u) : "no u32"); // "-x": no digit after the sign
    note(in.read_char(c) ? std::string("char ") + c : "no char");
    note(in.read_i32(i) ? "i32 " + std::to_string(i) : "no i32");
    in.skip_line();
    note(in.read_line(s, 5, length) ? "line " + s + " " + std::to_string(length) : "no line");
    note(in.read_i32(i) ? "i32 " + std::to_string(i) : "no i32");
    const std::size_t t2 = in.read_token(s, 255);
    note("token " + s + " " + std::to_string(t2));
    note(in.at_end() ? "end" : "more"); // at_end does not skip white space
    in.skip_space();
    note(in.at_end() ? "end" : "more");
    note(in.read_line(s, 5, length) ? "line " : "no line");
    return out;
}

TEST(TextScanner, PiecesReadLikeTheWholeText) {
    const std::string text =
        "  abcdefgh\n 4294967297 -x -123 rest of line\n"
        "a long line here\n\n\t -2147483649 last-token\n";
    const std::vector<std::string> expected = {
        "token abcd 8 @1",  "u32 4294967295 @2", // saturated
        "no u32 @2",        "char - @2",
        "no i32 @2", // "x" is no number
        "line a lon 16 @4", "i32 -2147483648 @5", "token last-token 10 @5", "more @5", "end @6", "no line @6",
    };
    text_scanner whole(text.data(), text.size());
    EXPECT_EQ(transcript(whole), expected);
    for (std::size_t piece : {1u, 2u, 3u, 5u, 64u}) {
        pieces input(text, piece);
        text_scanner in(input, piece);
        EXPECT_EQ(transcript(in), expected) << "pieces of " << piece;
    }
}

TEST(TextScanner, LongTokensAreMeasuredAcrossPieces) {
    const std::string text = std::string(1000, 'z') + " next";
    pieces input(text, 7);
    text_scanner in(input, 16);
    std::string s;
    EXPECT_EQ(in.read_token(s, 255), 1000u);
    EXPECT_EQ(s, std::string(255, 'z'));
    EXPECT_EQ(in.read_token(s, 255), 4u);
    EXPECT_EQ(s, "next");
    EXPECT_EQ(in.read_token(s, 255), 0u);
}

// Lines offered whole, wherever the pieces break; a line too long to hold is declined and read
// by the other calls; the last line needs no line end.
TEST(TextScanner, PeekedLinesAcrossPieces) {
    const std::string long_line(300, 'x');
    const std::string text = "ab 1\n\n" + long_line + "\nmiddle line\nlast";
    for (std::size_t piece : {1u, 3u, 5u, 64u, 4096u, 0u}) { // 0: the text held whole
        pieces input(text, piece);
        std::unique_ptr<text_scanner> chunked = piece != 0 ? std::make_unique<text_scanner>(input, piece) : nullptr;
        text_scanner whole(text.data(), text.size());
        text_scanner& in = piece != 0 ? *chunked : whole;
        std::vector<std::string> lines;
        std::string read;
        for (;;) {
            const std::string_view line = in.peek_line();
            if (line.empty()) {
                std::size_t length = 0;
                if (!in.read_line(read, 1000, length)) break;
                lines.push_back("declined " + std::to_string(length) + " @" + std::to_string(in.line()));
                continue;
            }
            lines.push_back(std::string(line) + "@" + std::to_string(in.line()));
            in.skip_peeked(line);
        }
        // Held whole only when a piece brings it in at once.
        const std::string long_read = piece != 0 && piece < 4096 ? "declined 300 @4" : long_line + "\n@3";
        const std::vector<std::string> expected = {"ab 1\n@1", "\n@2", long_read, "middle line\n@4", "last@5"};
        EXPECT_EQ(lines, expected) << "pieces of " << piece;
        EXPECT_TRUE(in.at_end());
        EXPECT_EQ(in.line(), 5u);
    }
}

} // namespace
} // namespace hop
