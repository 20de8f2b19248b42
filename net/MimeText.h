#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text that servers accept when it is not plain ASCII: the checks that
// decide how a body goes out, quoted-printable body lines, and encoded
// words for header values. Pure functions, like SmtpText.
namespace smtp {

// True when a byte of the text is over 127.
bool hasEightBit(std::string_view text);
bool hasEightBit(const std::vector<std::string>& lines);

// True when the text is well-formed UTF-8 (shortest forms, no surrogates,
// nothing over U+10FFFF). Plain ASCII is.
bool isUtf8(std::string_view text);

// The longest line of a quoted-printable body, its soft "=" included.
constexpr size_t quotedPrintableLineLength = 76;

// One line of text (without its line end) as quoted-printable lines: every
// byte over 126, every control byte but the tab, and "=" become "=XX"
// (upper-case hex); a blank or tab at the end of the line too, so that no
// server can strip it. Lines longer than 76 characters are broken with a
// soft "=" at their end, never inside an "=XX".
//     "Grüße = 5"  ->  {"Gr=C3=BC=C3=9Fe =3D 5"}
//     "end "       ->  {"end=20"}
std::vector<std::string> quotedPrintableLines(std::string_view line);

// The longest line of a header that holds encoded words.
constexpr size_t encodedHeaderLineLength = 76;

// A header value as encoded words when it holds a byte over 127, else as it
// is. The words are base64 ("B") in UTF-8 when the value is UTF-8, in
// ISO-8859-1 otherwise; each holds whole characters and is folded onto a
// line of its own ("\r\n "), so that no line, the first one with its
// `prefixLength` characters of "Name: " included, is longer than 76.
//     encodedWords("Grüße", 9)  ->  "=?UTF-8?B?R3LDvMOfZQ==?="
std::string encodedWords(std::string_view value, size_t prefixLength);

// A header value of mailboxes ("Name <a@b>", bare addresses, separated by
// commas): each display name that holds a byte over 127 becomes encoded
// words (its quotes dropped); addresses stay as they are.
//     encodedMailboxes("Jörg <j@example.org>", 6)
//         ->  "=?UTF-8?B?SsO2cmc=?= <j@example.org>"
std::string encodedMailboxes(std::string_view value, size_t prefixLength);

} // namespace smtp
