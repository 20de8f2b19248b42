/*
 * Classifies text by its bytes and encodes it for mail. hasEightBit and isUtf8 decide whether text
 * needs encoding and in which charset. quotedPrintableLines escapes one body line and breaks it
 * within quotedPrintableLineLength, and encodedWords turns a header value into base64 encoded
 * words folded to encodedHeaderLineLength. encodedMailboxes splits an address list with
 * splitMailboxes, sends only display names with eight-bit bytes through encodedWords, and uses
 * lastLineLength to decide where to fold before each address. isUtf8 and encodedWords share
 * utf8SequenceLength, so each sequence isUtf8 accepts stays whole within one word.
 */
#include "net/MimeText.h"

#include "platform/Text.h"

namespace smtp {

bool hasEightBit(std::string_view text)
{
    // Cast to unsigned char, because a plain char may be signed and would then never exceed 127.
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

bool hasEightBit(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (hasEightBit(line))
            return true;
    return false;
}

namespace {

// The length of the UTF-8 sequence that starts at `at`, 0 when none starts
// there.
size_t utf8SequenceLength(std::string_view text, size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned long value;
    unsigned long least;
    // The lead byte sets the length and its payload bits; for C3 A9 it gives length 2 and value
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // A continuation byte or a byte from F8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is rejected, so no read goes past it.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (c & 0x3F);
    }
    // Rejects overlong forms (C0 80 yields 0, below 0x80), values above U+10FFFF and surrogates.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

const char hexDigits[] = "0123456789ABCDEF";

std::string hexEscape(unsigned char c)
{
    // The high and low nibbles index the table; 0xC3 becomes "=C3".
    return {'=', hexDigits[c >> 4], hexDigits[c & 15]};
}

} // namespace

bool isUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::vector<std::string> quotedPrintableLines(std::string_view line)
{
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const bool last = i + 1 == line.size();
        // Printable bytes other than "=" pass unchanged, and blanks only inside the line; "end "
        // ends as "end=20".
        const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        const std::string piece = plain ? std::string(1, static_cast<char>(c)) : hexEscape(c);
        // Room for the piece and, unless it ends the line, the soft break.
        const size_t room = quotedPrintableLineLength - (last ? 0 : 1);
        if (current.size() + piece.size() > room) {
            lines.push_back(current + "=");
            current.clear();
        }
        current += piece;
    }
    // Empty input still yields one empty line.
    lines.push_back(current);
    return lines;
}

std::string encodedWords(std::string_view value, size_t prefixLength)
{
    if (!hasEightBit(value))
        return std::string(value);
    const bool utf8 = isUtf8(value);
    const std::string open = utf8 ? "=?UTF-8?B?" : "=?ISO-8859-1?B?";
    const std::string close = "?=";
    // Bytes that fit a word on a line of `used` characters: whole groups
    // of three bytes make four characters.
    const auto capacity = [&](size_t used) {
        // With prefix 9, "=?UTF-8?B?" and "?=" leave 76 - 9 - 12 = 55 columns, and 55 / 4 * 3 = 39
        // bytes.
        const size_t free = encodedHeaderLineLength > used + open.size() + close.size()
                                ? encodedHeaderLineLength - used - open.size() - close.size()
                                : 0;
        return free / 4 * 3;
    };
    std::string result;
    size_t used = prefixLength;
    for (size_t at = 0; at < value.size();) {
        const auto characterLength = [&](size_t where) { return utf8 ? utf8SequenceLength(value, where) : 1; };
        // Every word on a line of its own; the first one too when the
        // header's name leaves no room for a character.
        if (!result.empty() || capacity(used) < characterLength(at)) {
            // used becomes 1 for the blank that continues the folded line.
            result += "\r\n ";
            used = 1;
        }
        // Whole characters only: a UTF-8 sequence is never split.
        const size_t room = capacity(used);
        // At least one character goes into each word; characterLength is never 0 here because utf8
        // is set only when isUtf8 accepted the whole value.
        size_t end = at + characterLength(at);
        // Grows the word one whole character at a time while its bytes still fit the room.
        while (end < value.size() && end + characterLength(end) - at <= room)
            end += characterLength(end);
        const std::string word = open + platform::base64(value.substr(at, end - at)) + close;
        result += word;
        used += word.size();
        at = end;
    }
    return result;
}

namespace {

// The mailboxes of a header value: split at commas outside quotes and
// angle brackets.
std::vector<std::string> splitMailboxes(std::string_view value)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    int angle = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes a backslash and the byte after it are copied together, so an escaped quote
        // does not end the quoted text.
        if (c == '\\' && quoted && i + 1 < value.size()) {
            current += c;
            current += value[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else if (c == '<' && !quoted)
            ++angle;
        else if (c == '>' && !quoted && angle > 0)
            --angle;
        // "\"Doe, J\" <j@x>, k@y" splits only at the second comma, giving two parts.
        if (c == ',' && !quoted && angle == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// The length of the last line of a folded text.
size_t lastLineLength(const std::string& text, size_t firstLineStart)
{
    const size_t fold = text.rfind("\r\n");
    // Without a fold the last line is the first, so the header prefix counts too.
    return fold == std::string::npos ? firstLineStart + text.size() : text.size() - fold - 2;
}

} // namespace

std::string encodedMailboxes(std::string_view value, size_t prefixLength)
{
    if (!hasEightBit(value))
        return std::string(value);
    std::string result;
    for (const std::string& part : splitMailboxes(value)) {
        // Mailboxes are joined by commas; a blank or a fold follows each comma.
        if (!result.empty())
            result += ",";
        std::string mailbox = platform::trimmed(part);
        const size_t open = mailbox.rfind('<');
        // Only the text before the last "<" is treated as the name; a bare address or an ASCII
        // name is copied as it is.
        if (open == std::string::npos || !hasEightBit(mailbox.substr(0, open))) {
            // A bare address, or a name that needs nothing.
            if (!result.empty())
                result += lastLineLength(result, prefixLength) + 1 + mailbox.size() > encodedHeaderLineLength
                              ? "\r\n "
                              : " ";
            result += mailbox;
            continue;
        }
        std::string name = platform::trimmed(mailbox.substr(0, open));
        // Quotes are dropped and each backslash escape is reduced to the byte it escapes.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            std::string unquoted;
            for (size_t i = 1; i + 1 < name.size(); ++i) {
                if (name[i] == '\\' && i + 2 < name.size())
                    ++i;
                unquoted += name[i];
            }
            name = unquoted;
        }
        const std::string address = mailbox.substr(open);
        if (!result.empty())
            result += "\r\n ";
        // The first word follows the header name; later ones follow the single blank of the fold.
        const size_t start = result.empty() ? prefixLength : 1;
        result += encodedWords(name, start);
        // The address goes onto a new line when one blank and the address would pass 76 columns.
        result += lastLineLength(result, prefixLength) + 1 + address.size() > encodedHeaderLineLength ? "\r\n "
                                                                                                      : " ";
        result += address;
    }
    return result;
}

} // namespace smtp
