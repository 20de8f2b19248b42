/*
 * Walks a text with a 1-based position, and all reading goes through scan, which works on whatever
 * position it is handed. nextToken passes the real position, while hasMoreTokens and countTokens
 * pass a copy, so only nextToken moves the tokenizer.
 */
#include "basis/TStringTokenizer.h"

#include "basis/Exceptions.h"
#include "platform/Text.h"

const std::string TStringTokenizer::defaultDelimiters = "\t\r ";

TStringTokenizer::TStringTokenizer(const std::string& text)
    : TStringTokenizer(text, defaultDelimiters, false)
{
}

TStringTokenizer::TStringTokenizer(const std::string& text, const std::string& delimiters)
    : TStringTokenizer(text, delimiters, false)
{
}

TStringTokenizer::TStringTokenizer(const std::string& text, const std::string& delimiters,
                                   bool returnDelimiters)
    : delimiters_(delimiters), text_(text), returnDelimiters_(returnDelimiters)
{
    // The constructor marks at once, so resetToMark before any mark call goes back to the start
    // with the original delimiters.
    position_ = 1;
    mark();
}

bool TStringTokenizer::isDelimiter(int64_t index) const
{
    if (index < 1 || static_cast<uint64_t>(index) > text_.size())
        return false;
    const auto upper = platform::upperCaseChar;
    // Both sides are upper-cased, so a delimiter "a" also cuts at "A".
    const char c = upper(text_[static_cast<size_t>(index - 1)]);
    for (const char d : delimiters_)
        if (upper(d) == c)
            return true;
    return false;
}

bool TStringTokenizer::scan(size_t& pos, std::string* token) const
{
    const size_t length = text_.size();
    const auto delimiterAt = [this](size_t at) { return isDelimiter(static_cast<int64_t>(at)); };
    // Example, text "a,,b" with delimiter ",": with returnDelimiters the tokens are "a", ",", ",",
    // "b"; without it they are "a" and "b".
    if (returnDelimiters_) {
        if (delimiterAt(pos)) {
            if (token)
                token->assign(1, text_[pos - 1]);
            ++pos;
            return true;
        }
    } else {
        while (pos <= length && delimiterAt(pos))
            ++pos;
    }
    const size_t start = pos;
    while (pos <= length && !delimiterAt(pos))
        ++pos;
    if (pos == start)
        return false;
    // Converts the 1-based start to the 0-based offset that std::string uses.
    if (token)
        token->assign(text_, start - 1, pos - start);
    return true;
}

std::string TStringTokenizer::nextToken()
{
    std::string token;
    // A failed scan has still moved position_ over the trailing delimiters.
    if (!scan(position_, &token))
        throw NoSuchElementException("TStringTokenizer: No more tokens in: " + text_ + ".");
    return token;
}

// The look-ahead works on a copy of the position, so it neither moves the
// tokenizer nor disturbs a position saved with mark().
bool TStringTokenizer::hasMoreTokens() const
{
    size_t pos = position_;
    return scan(pos, nullptr);
}

int32_t TStringTokenizer::countTokens() const
{
    size_t pos = position_;
    int32_t count = 0;
    while (scan(pos, nullptr))
        ++count;
    return count;
}

void TStringTokenizer::mark()
{
    markedPosition_ = position_;
    markedDelimiters_ = delimiters_;
}

void TStringTokenizer::resetToMark()
{
    position_ = markedPosition_;
    delimiters_ = markedDelimiters_;
}
