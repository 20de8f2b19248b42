/*
 * Wraps one std::string as a persistent mapped object and also hosts static string helpers.
 * Equality, cloning and the object-file form (one string, written by writeString and read back by
 * readString) all work on that value. The helpers touch no object state, and the case-blind ones
 * compare upper-cased forms from the platform text routines.
 */
#include "basis/TString.h"

#include "basis/TFile.h"
#include "basis/TStringCollection.h"
#include "platform/Text.h"

#include <functional>
#include <limits>

using platform::upperCase;
using platform::upperCaseChar;

bool TString::equals(const TMappedObject* other) const
{
    // The cast lets a descendant of TString equal a plain TString with the same bytes; any other
    // class, or null, gives false.
    const auto* that = dynamic_cast<const TString*>(other);
    return that != nullptr && that->value_ == value_;
}

int32_t TString::hashCode() const
{
    // Summed without sign so that a long text wraps instead of overflowing.
    uint32_t sum = 0;
    // Example: "AB" sums 65+66=131, and "BA" gives the same 131, so reordered texts collide.
    for (const char c : value_)
        sum += static_cast<unsigned char>(c);
    return static_cast<int32_t>(sum);
}

uint64_t TString::lookupHash() const
{
    // A full hash of the bytes, unrelated to hashCode's byte sum.
    return std::hash<std::string>{}(value_);
}

std::unique_ptr<TMappedObject> TString::clone() const
{
    return std::make_unique<TString>(value_);
}

void TString::init()
{
    TPObject::init();
    value_.clear();
}

void TString::readData(TFile& file)
{
    value_ = file.readString();
}

void TString::writeData(TFile& file)
{
    file.writeString(value_);
}

bool TString::containsIgnoreCase(const std::string& s, const std::string& sub)
{
    return upperCase(s).find(upperCase(sub)) != std::string::npos;
}

std::string TString::removeChar(const std::string& s, char ch)
{
    std::string result;
    result.reserve(s.size());
    for (const char c : s)
        if (c != ch)
            result += c;
    return result;
}

bool TString::startsWith(std::string_view s, std::string_view prefix, bool caseSensitive)
{
    if (s.size() < prefix.size())
        return false;
    // Texts mostly start with the prefix as it is written, or differ from
    // it at once.
    if (s.compare(0, prefix.size(), prefix) == 0)
        return true;
    if (caseSensitive)
        return false;
    // Only reached case-blind: each prefix character is compared upper-cased, so "abC" starts with
    // "AB".
    for (size_t i = 0; i < prefix.size(); ++i) {
        const bool same = caseSensitive ? s[i] == prefix[i] : upperCaseChar(s[i]) == upperCaseChar(prefix[i]);
        if (!same)
            return false;
    }
    return true;
}

bool TString::startsWithIgnoreCase(std::string_view s, std::string_view prefix)
{
    return startsWith(s, prefix, false);
}

std::unique_ptr<TStringCollection> TString::split(const std::string& s, char separator,
                                                  bool dropBlanks)
{
    auto parts = std::make_unique<TStringCollection>();
    std::string part;
    const size_t length = s.size();
    if (separator == ' ' && dropBlanks) {
        // Runs of blanks separate once; blanks at the end add nothing.
        size_t i = 0;
        // Runs up to i == length so the last part is added; e.g. "a  b " gives "a" and "b", and "
        // a" gives "" and "a".
        while (i <= length) {
            if (i < length && s[i] != ' ') {
                part += s[i++];
                continue;
            }
            parts->add(part);
            part.clear();
            ++i;
            while (i < length && s[i] == ' ')
                ++i;
            if (i >= length)
                break;
        }
        return parts;
    }
    // Every separator and the end each close a part: "a,,b" with ',' gives "a", "", "b", and "a,"
    // gives "a" and "".
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || s[i] == separator) {
            parts->add(part);
            part.clear();
        } else if (!(dropBlanks && s[i] == ' ')) {
            part += s[i];
        }
    }
    return parts;
}

int32_t TString::lastIndexOf(const std::string& sub, const std::string& s)
{
    // The tail of s that starts furthest right and still contains sub starts
    // exactly at the last occurrence.
    if (sub.empty())
        return 0;
    // Example: sub "bc" in "abcabc" is found at 0-based 4 and answered as 5; a position too large
    // for int32_t answers 0.
    const size_t at = s.rfind(sub);
    if (at == std::string::npos || at >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(at) + 1;
}

std::string TString::zeroPad(int32_t number, int32_t width)
{
    std::string text = std::to_string(number);
    // Example: 7 with width 3 gives "007", -5 with width 4 gives "00-5", and a width of 0 or less
    // leaves the text as it is.
    if (width > 0 && text.size() < static_cast<size_t>(width))
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}
