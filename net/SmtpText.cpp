#include "net/SmtpText.h"

#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace smtp {

bool ReplyBuffer::takeLine(std::string& line)
{
    for (size_t i = 0; i + 1 < used_; ++i) {
        if (bytes_[i] == '\r' && bytes_[i + 1] == '\n') {
            line.assign(bytes_, i);
            used_ -= i + 2;
            std::memmove(bytes_, bytes_ + i + 2, used_);
            return true;
        }
    }
    return false;
}

int parseReplyCode(std::string_view line, bool& continuation)
{
    size_t i = 0;
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    // Reply codes have three digits; more are read but kept from overflowing.
    long code = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        if (code < 100000)
            code = code * 10 + (line[i] - '0');
        ++i;
    }
    continuation = i < line.size() && line[i] == '-';
    return static_cast<int>(negative ? -code : code);
}


std::string addressCommand(std::string_view keyword, std::string_view address)
{
    const std::string name = platform::trimmed(address);
    if (name.find('<') != std::string::npos && name.find('>') != std::string::npos)
        return std::string(keyword) + name;
    return std::string(keyword) + "<" + name + ">";
}

namespace {

const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool localTime(std::time_t when, std::tm& parts)
{
    return localtime_r(&when, &parts) != nullptr;
}

} // namespace

std::string zoneOffset(long biasMinutes)
{
    const long magnitude = std::labs(biasMinutes);
    char text[32];
    std::snprintf(text, sizeof text, "-%.2ld%.2ld", magnitude / 60, magnitude % 60);
    if (biasMinutes < 0)
        text[0] = '+';
    return text;
}

std::string rfc822Date(std::time_t when)
{
    // Without the local time there is no offset either: the time is given
    // in UTC then, marked as of unknown zone.
    std::tm parts{};
    const bool local = localTime(when, parts);
    if (!local)
        gmtime_r(&when, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %.2d:%.2d:%.2d ",
                  dayNames[parts.tm_wday % 7], parts.tm_mday, monthNames[parts.tm_mon % 12],
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    // tm_gmtoff is the zone's offset east of UTC at that moment, daylight
    // saving time included; the bias counts the other way.
    return text + (local ? zoneOffset(-(parts.tm_gmtoff / 60)) : std::string("-0000"));
}

std::string multipartBoundary(std::time_t when)
{
    std::tm parts{};
    localTime(when, parts);
    char text[32];
    std::snprintf(text, sizeof text, "%.2d%.2d%.2d%.2d%.2d", parts.tm_mon + 1, parts.tm_mday,
                  (parts.tm_year + 1900) % 100, parts.tm_hour, parts.tm_min);
    return std::string("= Multipart Boundary ") + text;
}

std::vector<std::string> headerLines(const HeaderFields& f)
{
    std::vector<std::string> lines;
    if (!platform::trimmed(f.replyTo).empty())
        lines.push_back("Reply-To: " + f.replyTo);
    if (!platform::trimmed(f.returnPath).empty())
        lines.push_back("Return-Path: " + f.returnPath);
    lines.push_back("From: " + f.from);
    lines.push_back("To: " + f.to);
    lines.push_back("Subject: " + f.subject);
    if (!platform::trimmed(f.sender).empty())
        lines.push_back("Sender: " + f.sender);
    else if (!platform::trimmed(f.from).empty())
        lines.push_back("Sender: " + f.from);
    lines.push_back("Mime-Version: 1.0");
    lines.push_back("Content-Type: " + f.contentType + "; charset=\"" + f.charSet + "\"");
    lines.push_back("Date: " + f.date);
    return lines;
}

std::string multipartContentType(const std::string& boundary)
{
    return "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"";
}

std::vector<std::string> multipartPreamble(const std::string& boundary,
                                           const std::string& contentType,
                                           const std::string& charSet)
{
    return {"This is a multipart MIME message.",
            "",
            "--" + boundary,
            "Content-Type: " + contentType + "; charset=\"" + charSet + "\"",
            "Content-Transfer-Encoding: 7bit",
            ""};
}

std::vector<std::string> attachmentPartHeader(const std::string& boundary,
                                              const std::string& contentType,
                                              const std::string& partName,
                                              const std::string& fileName)
{
    return {"--" + boundary,
            "Content-Type: " + contentType + ";",
            "\tname=\"" + partName + "\"",
            "Content-Transfer-Encoding: base64",
            "Content-Disposition: attachment;",
            "\tfilename=\"" + fileName + "\""};
}

std::string closingBoundary(const std::string& boundary)
{
    return "--" + boundary + "--";
}

std::string base64Line(const unsigned char* bytes, size_t count)
{
    return platform::base64(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t nextBodyLineLength(std::string_view text)
{
    if (text.size() <= maxBodyLineLength)
        return text.size();
    size_t length = maxBodyLineLength;
    // Step back over at most three continuation bytes (10xxxxxx) to the
    // start of the character they belong to.
    for (int back = 0; back < 3; ++back) {
        if ((static_cast<unsigned char>(text[length]) & 0xC0) != 0x80)
            break;
        --length;
    }
    if ((static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        length = maxBodyLineLength; // no UTF-8: any byte will do
    // Never between the two bytes of a line end inside the text.
    if (text[length - 1] == '\r' && text[length] == '\n')
        --length;
    return length;
}

std::string dotStuffed(std::string_view line)
{
    std::string out;
    out.reserve(line.size() + 1);
    for (size_t i = 0; i < line.size(); ++i) {
        const bool lineStart = i == 0 || (i >= 2 && line[i - 2] == '\r' && line[i - 1] == '\n');
        if (lineStart && line[i] == '.')
            out += '.';
        out += line[i];
    }
    return out;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The longest piece of `text` (from `from` on) that ends at a UTF-8
// character's start and holds at most `room` bytes; at least one byte.
size_t wholeCharacters(std::string_view text, size_t from, size_t room)
{
    size_t length = room;
    while (length > 1 && (static_cast<unsigned char>(text[from + length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

std::string foldHeaderLine(std::string_view line, size_t limit)
{
    if (limit < 2)
        limit = 2;
    std::string out;
    out.reserve(line.size() + line.size() / limit * 3 + 8);
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find("\r\n", start);
        if (end == std::string_view::npos)
            end = line.size();
        // One physical line, from start to end.
        size_t at = start;
        bool continued = false; // a forced break added a blank in front
        while (end - at + (continued ? 1 : 0) > limit) {
            const size_t room = limit - (continued ? 1 : 0);
            // The last blank that leaves a line of at most `room` bytes
            // with more than blanks on it (a line of blanks alone would end
            // the header for a reader).
            size_t firstText = at;
            while (firstText < end && isBlank(line[firstText]))
                ++firstText;
            size_t cut = std::string_view::npos;
            for (size_t i = at + room; i > firstText; --i) {
                if (isBlank(line[i])) {
                    cut = i;
                    break;
                }
            }
            if (cut != std::string_view::npos) {
                out.append(line.substr(at, cut - at));
                out += "\r\n";
                at = cut; // the next line begins with the blank
                continued = false;
            } else {
                const size_t length = wholeCharacters(line, at, room);
                out.append(line.substr(at, length));
                out += "\r\n ";
                at += length;
                continued = true;
            }
        }
        out.append(line.substr(at, end - at));
        if (end == line.size())
            break;
        out += "\r\n";
        start = end + 2;
    }
    return out;
}

} // namespace smtp
