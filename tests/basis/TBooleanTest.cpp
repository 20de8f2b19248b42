/*
 * Tests TBoolean, a boxed bool. It checks equality by value and by exact class, the text form, and
 * parsing that ignores case and raises ParserException for any other text. It also checks the
 * object's bytes in a TFile object file.
 */
#include "basis/TBoolean.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TInteger.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::le32;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

TEST(TBooleanTest, EqualityByValueAndClass)
{
    const TBoolean yes(true);
    const TBoolean alsoYes(true);
    const TBoolean no(false);
    const TInteger one(1);
    EXPECT_TRUE(yes.equals(&alsoYes));
    EXPECT_FALSE(yes.equals(&no));
    // A TInteger of 1 is unequal in either direction, and a null argument gives false rather than
    // failing.
    EXPECT_FALSE(yes.equals(&one));
    EXPECT_FALSE(one.equals(&yes));
    EXPECT_FALSE(yes.equals(nullptr));
    EXPECT_EQ(yes.toString(), "true");
    EXPECT_EQ(no.toString(), "false");
    EXPECT_EQ(TBoolean::toString(true), "true");
    EXPECT_TRUE(yes.clone()->equals(&yes));
}

TEST(TBooleanTest, FromStringIgnoresCase)
{
    EXPECT_TRUE(TBoolean::fromString("true"));
    EXPECT_TRUE(TBoolean::fromString("TRUE"));
    EXPECT_FALSE(TBoolean::fromString("False"));
    EXPECT_FALSE(TBoolean::fromString("false"));
}

TEST(TBooleanTest, FromStringRejectsOtherTexts)
{
    // Leading spaces, trailing characters, digits and the empty string are all refused; only the
    // words true and false, in any case, are accepted.
    for (const char* text : {"yes", "", " true", "1", "truex"}) {
        SCOPED_TRACE(text);
        try {
            TBoolean::fromString(text);
            ADD_FAILURE() << "accepted";
        } catch (const ParserException& e) {
            EXPECT_EQ(e.message(),
                      "TBoolean.fromString: No such boolean value: '" + std::string(text) + "'.");
            EXPECT_EQ(e.method(), "TBoolean.fromString");
            // The parser reports position 1, so the message quotes the whole text.
            EXPECT_EQ(e.position(), 1);
            EXPECT_EQ(e.data(), text);
            EXPECT_EQ(e.detail(), "No such boolean value");
        }
    }
}

TEST(TBooleanTest, RoundTripThroughObjectFile)
{
    TempDir dir;
    const std::string path = dir.file("b.bin");
    for (const bool value : {true, false}) {
        {
            TBoolean flag(value);
            TFile file(path, true, "");
            file.writeTPObject(flag);
        }
        // Name length 8, "TBoolean", then a frame of 1 byte holding 1 or 0.
        EXPECT_EQ(readFile(path), le32(8) + "TBoolean" + le32(1) + std::string(1, value ? 1 : 0));
        TFile file(path, false, "");
        const auto back = file.readTPObject();
        const auto* flag = dynamic_cast<TBoolean*>(back.get());
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->booleanValue(), value);
    }
}

} // namespace
