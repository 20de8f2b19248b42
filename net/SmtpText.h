#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The texts of an SMTP conversation and of the message it carries, kept free
// of any socket so that each rule can be checked on its own: reply lines and
// their codes, command arguments, header and MIME lines, the date, base64,
// and the shaping of body lines for the DATA phase.
namespace smtp {

// Received reply bytes wait here until they make whole lines. The buffer has
// a fixed size: a reply line that does not fit (4094 characters and its
// "\r\n" do) can never complete, and full() tells the client so.
class ReplyBuffer {
public:
    static constexpr size_t capacity = 4096;

    char* freeSpace() { return bytes_ + used_; }
    size_t freeSize() const { return capacity - used_; }
    void added(size_t count) { used_ += count < freeSize() ? count : freeSize(); }
    size_t used() const { return used_; }
    void clear() { used_ = 0; }

    // Takes the first line that ends in "\r\n" out of the buffer (without its
    // line end); false while no whole line is held.
    bool takeLine(std::string& line);

    // The buffer is full and holds no line end: its line is too long.
    bool full() const { return used_ == capacity; }

private:
    char bytes_[capacity];
    size_t used_ = 0;
};

// The number at the start of a reply line. Leading blanks, tabs, carriage
// returns and line feeds are skipped, then an optional sign and the digits
// (0 when there are none). A "-" right after the digits marks a line of a
// multi-line reply that is not its last: `continuation` is then true.
int parseReplyCode(std::string_view line, bool& continuation);


// A command with an address argument: `keyword` + the trimmed address when it
// already holds both "<" and ">", else `keyword` + "<" + address + ">".
//     addressCommand("MAIL FROM:", " a@b ")  ->  "MAIL FROM:<a@b>"
std::string addressCommand(std::string_view keyword, std::string_view address);

// The date of a message header, for the local time of `when`:
//     "Sat, 5 Dec 2026 14:03:09 +0100"
// Day and month names are always the English ones, whatever the locale. The
// zone offset is the zone's real offset at that moment, daylight saving time
// included; "-0000" when the local time cannot be had.
std::string rfc822Date(std::time_t when);

// The offset part of that date, from the bias in minutes (UTC minus local
// time): "-" + hhmm of its absolute value, with "+" instead when the bias is
// negative, that is when local time is ahead of UTC. A bias of 0 is "-0000".
std::string zoneOffset(long biasMinutes);

// "= Multipart Boundary " + the local time of `when` as mmddyyhhnn.
std::string multipartBoundary(std::time_t when);

// The header lines of a message, in their order. Reply-To, Return-Path and
// Sender appear only when their value (trimmed) is not empty; Sender falls
// back to From; From, To and Subject always appear, also when empty.
struct HeaderFields {
    std::string from, to, replyTo, returnPath, subject, sender;
    std::string contentType; // "text/plain" or "text/html"
    std::string charSet;
    std::string date;        // rfc822Date
};
std::vector<std::string> headerLines(const HeaderFields& fields);

// The Content-Type of a multipart message, folded: its boundary parameter
// goes out on a second line that starts with a tab.
std::string multipartContentType(const std::string& boundary);

// The lines that open a multipart body: the preamble and the header of the
// first part, the message text.
std::vector<std::string> multipartPreamble(const std::string& boundary,
                                           const std::string& contentType,
                                           const std::string& charSet);

// The header of one attachment part, up to (not including) the empty line
// that ends it. `partName` is the name given in the Content-Type, `fileName`
// the file's name without its directories.
std::vector<std::string> attachmentPartHeader(const std::string& boundary,
                                              const std::string& contentType,
                                              const std::string& partName,
                                              const std::string& fileName);

// The closing boundary line of a multipart body: "--" + boundary + "--".
std::string closingBoundary(const std::string& boundary);

// Bytes taken into one base64 line (15 groups of 3), and the line's length.
constexpr size_t base64LineBytes = 45;
constexpr size_t base64LineLength = 60;

// Base64 (RFC 2045 alphabet) of up to base64LineBytes bytes: one line.
std::string base64Line(const unsigned char* bytes, size_t count);

// The path without its directories.
std::string baseName(const std::string& path);

// The longest line a server takes, without its "\r\n" (and without the point
// put in front for transparency).
constexpr size_t maxBodyLineLength = 998;

// How many bytes of `text` go out as the next line: all of it when it fits
// the line limit, else at most maxBodyLineLength bytes, ended before a UTF-8
// continuation byte so that no character is torn across two lines.
size_t nextBodyLineLength(std::string_view text);

// A line as it goes out in the DATA phase: every line the server will see
// in it that begins with "." gets a second "." in front, so that only the
// lone "." at the end ends the message. That is the line itself, and any
// line after a "\r\n" inside it (a folded header, or a caller's text with
// line ends of its own, which could otherwise end the message early and
// have the rest read as commands).
std::string dotStuffed(std::string_view line);

// A header line that is longer than a server takes (maxBodyLineLength
// octets) is folded as RFC 5322 folds: it is broken before a blank, so
// that the next line begins with that blank and a reader who unfolds the
// header (takes the line ends out) gets the text back unchanged. Each line
// is broken at the last blank that keeps it within the limit; a line
// without such a blank is broken at the limit itself, never inside a UTF-8
// character, and its rest goes on after an added blank. A line that fits
// stays as it is, and line ends already in the text (a header folded by
// its maker) start lines of their own. For a limit of 12:
//     "Subject: aa bb cc dd"  ->  "Subject: aa\r\n bb cc dd"
//     "Subject:aaaaaaaaaaaa"  ->  "Subject:aaaa\r\n aaaaaaaa"
std::string foldHeaderLine(std::string_view line, size_t limit = maxBodyLineLength);

// The size of the line buffer that the header-line hook is told of: a line
// it gives back holds at most maxHeaderLineLength characters before it is
// folded.
constexpr size_t maxHeaderLineLength = 1023;

} // namespace smtp
