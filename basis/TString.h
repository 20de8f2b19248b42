#pragma once

#include "basis/TPObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TStringCollection;

// A string value object; equal to any TString (or descendant) with the same
// bytes. Also the home of the library's string helpers; their positions are
// 1-based. Stored as a string.
class TString : public TPObject {
public:
    RAVELIN_CLASS_NAME(TString)

    TString() = default;
    explicit TString(std::string value) : value_(std::move(value)) {}

    const std::string& stringValue() const { return value_; }

    bool equals(const TMappedObject* other) const override;
    std::string toString() const override { return value_; }
    // The sum of the (unsigned) byte values.
    int32_t hashCode() const override;
    uint64_t lookupHash() const override;
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

    // ---- string helpers (ASCII upper-casing where case is ignored)

    // Whether sub occurs in s, case ignored; true for an empty sub.
    static bool containsIgnoreCase(const std::string& s, const std::string& sub);
    // s without any occurrence of ch.
    static std::string removeChar(const std::string& s, char ch);
    // Whether s begins with prefix; true for an empty prefix.
    static bool startsWith(std::string_view s, std::string_view prefix, bool caseSensitive);
    static bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);
    // The parts of s between separators; the caller owns the result.
    //  - separator blank with dropBlanks: runs of blanks separate once,
    //    trailing blanks add nothing, leading blanks give an empty first part;
    //  - otherwise every separator ends a part (empty parts included) and,
    //    with dropBlanks, blanks are dropped wherever they stand.
    // The empty string gives one empty part.
    static std::unique_ptr<TStringCollection> split(const std::string& s, char separator,
                                                    bool dropBlanks);
    // The 1-based start of the last occurrence of sub in s; 0 if there is
    // none or sub is empty.
    static int32_t lastIndexOf(const std::string& sub, const std::string& s);
    // The decimal form of number with "0" put in front until it is at least
    // width characters long. A minus sign counts and stays behind the zeros.
    static std::string zeroPad(int32_t number, int32_t width);

private:
    std::string value_;
};
