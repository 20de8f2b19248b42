#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small text helpers that every part of the system shares.
//
// Letter case of 8-bit text. Only the ASCII letters have a case here: the
// system's names, keys and prefixes are ASCII, and bytes above 127 stay
// exactly as they are whatever the locale.
namespace platform {

constexpr char upperCaseChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char lowerCaseChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string upperCase(std::string text)
{
    for (char& c : text)
        c = upperCaseChar(c);
    return text;
}

inline std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = lowerCaseChar(c);
    return text;
}

inline bool sameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperCaseChar(a[i]) != upperCaseChar(b[i]))
            return false;
    return true;
}

// The text without the blanks and control characters (bytes up to 32) at
// either end.
inline std::string trimmed(std::string_view text)
{
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return std::string(text.substr(first, last - first));
}

// Base64 with the RFC 2045 alphabet and "=" padding, on one line:
//     "Ma" -> "TWE=", "Man!" -> "TWFuIQ=="
inline std::string base64(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

} // namespace platform
