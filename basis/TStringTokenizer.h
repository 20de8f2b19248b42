#pragma once

#include "basis/TMappedObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Cuts a text into tokens separated by delimiter characters. Every
// character of the delimiter string is a delimiter, matched without regard
// to ASCII letter case. With returnDelimiters set, each delimiter is a token
// of its own; otherwise runs of delimiters only separate.
//
// The tokenizer moves only forward; hasMoreTokens and countTokens look
// ahead without moving.
class TStringTokenizer : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TStringTokenizer)

    // TAB, CR and blank (LF is not one of them).
    static const std::string defaultDelimiters;

    explicit TStringTokenizer(const std::string& text);
    TStringTokenizer(const std::string& text, const std::string& delimiters);
    TStringTokenizer(const std::string& text, const std::string& delimiters,
                     bool returnDelimiters);

    // The next token; NoSuchElementException "TStringTokenizer: No more
    // tokens in: " + text + "." when there is none.
    std::string nextToken();
    // Whether nextToken would succeed.
    bool hasMoreTokens() const;
    // How many times nextToken would succeed from here.
    int32_t countTokens() const;
    // Whether the character at the 1-based index is a delimiter; false
    // outside the text.
    bool isDelimiter(int64_t index) const;

    // Saves / restores the position and the delimiters.
    void mark();
    void resetToMark();

    const std::string& text() const { return text_; }
    const std::string& delimiters() const { return delimiters_; }
    bool returnDelimiters() const { return returnDelimiters_; }
    // 1-based index of the next character to examine.
    size_t position() const { return position_; }

private:
    // Reads the token that starts at or after pos (1-based) and moves pos
    // behind it; false (pos moved over delimiters only) when there is none.
    bool scan(size_t& pos, std::string* token) const;

    std::string markedDelimiters_;
    std::string delimiters_;
    std::string text_;
    bool returnDelimiters_ = false;
    size_t markedPosition_ = 1;
    size_t position_ = 1;
};
