/*
 * Tests for TInteger: its value and text, a hash code equal to the value, and equality only with a
 * TInteger of the same value. They also cover strict parsing from text and the object-file form, a
 * class-name length and name followed by a 4-byte data length and the little-endian value.
 */
#include "basis/TInteger.h"

#include "basis/TBoolean.h"
#include "basis/TFile.h"
#include "platform/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

TEST(TIntegerTest, ValueTextHashAndEquality)
{
    const TInteger a(-42);
    const TInteger b(-42);
    const TInteger c(42);
    const TBoolean t(true);
    EXPECT_EQ(a.intValue(), -42);
    EXPECT_EQ(a.toString(), "-42");
    EXPECT_EQ(a.hashCode(), -42);
    EXPECT_TRUE(a.equals(&b));
    EXPECT_FALSE(a.equals(&c));
    // A TBoolean never equals a TInteger.
    EXPECT_FALSE(TInteger(1).equals(&t));
    EXPECT_FALSE(a.equals(nullptr));
    const auto copy = a.clone();
    EXPECT_NE(copy.get(), &a);
    EXPECT_TRUE(copy->equals(&a));
}

TEST(TIntegerTest, FromText)
{
    EXPECT_EQ(TInteger("123").intValue(), 123);
    EXPECT_EQ(TInteger("-2147483648").intValue(), INT_MIN);
    EXPECT_EQ(TInteger("+7").intValue(), 7);
    // The bad inputs are an empty text, trailing junk, a leading blank, a value one past INT_MAX,
    // and a decimal.
    for (const char* bad : {"", "12a", " 1", "2147483648", "1.5"}) {
        SCOPED_TRACE(bad);
        try {
            TInteger number{std::string(bad)};
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(TIntegerTest, RoundTripThroughObjectFile)
{
    TempDir dir;
    const std::string path = dir.file("n.bin");
    for (const int32_t value : {0, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(value);
        {
            TInteger number(value);
            TFile file(path, true, "");
            file.writeTPObject(number);
        }
        // Class-name length 8, then "TInteger", then a data length of 4, then the value.
        EXPECT_EQ(readFile(path), le32(8) + "TInteger" + le32(4) + le32(value));
        TFile file(path, false, "");
        const auto back = file.readTPObject();
        const auto* number = dynamic_cast<TInteger*>(back.get());
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->intValue(), value);
    }
}

} // namespace
