/*
 * Reads the server's EHLO reply and builds AUTH payloads. parseEhloReply skips the greeting line,
 * splits each further line into upper-cased words and sets the flags of EhloCapabilities from
 * them. chooseAuthMechanism prefers PLAIN over LOGIN from those flags, and the two response
 * functions base64-encode what the chosen mechanism sends.
 */
#include "net/SmtpExtensions.h"

#include "platform/Text.h"


namespace smtp {

namespace {

// The words of a text, split at blanks, tabs and "=" (the old AUTH form).
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    std::string word;
    for (const char c : text) {
        // "=" as a separator makes "AUTH=LOGIN PLAIN" give AUTH, LOGIN and PLAIN; runs of
        // separators give no empty words.
        if (c == ' ' || c == '\t' || c == '=') {
            if (!word.empty())
                result.push_back(platform::upperCase(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        result.push_back(platform::upperCase(word));
    return result;
}

} // namespace

EhloCapabilities parseEhloReply(const std::vector<std::string>& lines)
{
    EhloCapabilities offered;
    // Starts at 1 to skip the greeting line, which names the server.
    for (size_t i = 1; i < lines.size(); ++i) {
        // The text after the code and its "-" or blank.
        const std::string_view line = lines[i];
        // Skips the code and its separator, as in "250-"; a shorter line leaves nothing to read.
        const size_t text = line.size() > 4 ? 4 : line.size();
        const std::vector<std::string> parts = words(line.substr(text));
        if (parts.empty())
            continue;
        const std::string& keyword = parts[0];
        if (keyword == "STARTTLS") {
            offered.startTls = true;
        } else if (keyword == "8BITMIME") {
            offered.eightBitMime = true;
        } else if (keyword == "AUTH") {
            for (size_t p = 1; p < parts.size(); ++p) {
                // The flags are ORed, so a mechanism named on any AUTH line stays set.
                offered.authPlain = offered.authPlain || parts[p] == "PLAIN";
                offered.authLogin = offered.authLogin || parts[p] == "LOGIN";
            }
        }
    }
    return offered;
}

std::string chooseAuthMechanism(const EhloCapabilities& capabilities)
{
    if (capabilities.authPlain)
        return "PLAIN";
    if (capabilities.authLogin)
        return "LOGIN";
    // An empty result means that neither mechanism is offered.
    return "";
}

std::string authPlainResponse(std::string_view user, std::string_view password)
{
    std::string message;
    // A char '\0' adds one NUL byte, where appending the literal "\0" would add nothing.
    message += '\0';
    message += user;
    message += '\0';
    message += password;
    return platform::base64(message);
}

std::string authLoginResponse(std::string_view text)
{
    return platform::base64(text);
}

} // namespace smtp
