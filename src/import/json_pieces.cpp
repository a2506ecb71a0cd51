#include "import/json_pieces.h"

namespace hop {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

json_pieces::json_pieces(std::string_view text) : text_(text) {
    // A byte order mark some editors put before UTF-8 text.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void json_pieces::skip_space() {
    for (; pos_ < text_.size() && is_space(text_[pos_]); ++pos_) line_ += text_[pos_] == '\n';
}

std::size_t json_pieces::bracketed_end(piece_kind& kind) {
    int depth = 0;
    bool deep = false;
    std::size_t i = pos_;
    while (i < text_.size()) {
        const char c = text_[i++];
        if (c == '"') {
            // A string: up to its closing quote, escapes passed over.
            while (i < text_.size() && text_[i] != '"') i += text_[i] == '\\' ? 2 : 1;
            if (i >= text_.size()) break;
            ++i;
        } else if (c == '{' || c == '[') {
            if (++depth > import_depth_max) deep = true;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                kind = deep ? piece_kind::too_deep : piece_kind::value;
                return i;
            }
        }
    }
    kind = piece_kind::unterminated;
    return text_.size();
}

bool json_pieces::next(json_piece& out) {
    for (;;) {
        skip_space();
        if (pos_ >= text_.size()) return false;
        const char c = text_[pos_];
        if (in_array_) {
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                in_array_ = false;
                continue;
            }
        } else if (c == '[' && !array_seen_ && count_ == 0) {
            // The file is one array of results: its elements are the pieces.
            in_array_ = array_seen_ = true;
            ++pos_;
            continue;
        }
        break;
    }
    out = json_piece{};
    out.line = line_;
    out.index = ++count_;
    out.in_array = in_array_;
    const std::size_t start = pos_;
    std::size_t end = start;
    const char c = text_[start];
    if (c == '{' || c == '[') {
        end = bracketed_end(out.kind);
    } else {
        // Anything else runs to the end of its line (or, in the array, to the next comma or
        // closing bracket outside a string): a number, a word, or text that is no JSON.
        bool in_string = false;
        for (; end < text_.size() && text_[end] != '\n'; ++end) {
            const char d = text_[end];
            if (in_string) {
                if (d == '\\')
                    ++end;
                else if (d == '"')
                    in_string = false;
            } else if (d == '"') {
                in_string = true;
            } else if (in_array_ && (d == ',' || d == ']')) {
                break;
            }
        }
        if (end > text_.size()) end = text_.size();
    }
    out.text = text_.substr(start, end - start);
    for (std::size_t i = start; i < end; ++i) line_ += text_[i] == '\n';
    pos_ = end;
    if (out.kind == piece_kind::unterminated) in_array_ = false;
    return true;
}

void json_pieces::resume_after(const json_piece& piece) {
    if (piece.in_array) return;
    const std::size_t start = static_cast<std::size_t>(piece.text.data() - text_.data());
    const std::size_t line_end = text_.find('\n', start);
    if (line_end == std::string_view::npos || line_end >= pos_) return;
    pos_ = line_end + 1;
    line_ = piece.line + 1;
}

} // namespace hop
