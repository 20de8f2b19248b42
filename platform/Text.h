#pragma once

#include <string>
#include <string_view>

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

} // namespace platform
