/*
 * Tests the mail address type: the validity rule shared by isValid and the constructor, how parse
 * splits a display name from the address, and the two shapes of refusal message. Refusals are
 * caught through testsupport::messageOf, which yields the exception text or "no exception".
 */
#include "mail/TMailAddress.h"

#include "basis/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(TMailAddressTest, AddressRule)
{
    // By these cases, an address needs at least one character before its first '@' and one after
    // it, and no space anywhere. Further '@' signs are allowed, so "x@@" passes.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a@b", true},         {"ab", false},          {"@ab", false},       {"ab@", false},
        {"abc", false},        {"a@b@c", true},        {"a @b", false},      {"a@b ", false},
        {"", false},           {"@", false},           {"x@@", true},        {"alice@example.org", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TMailAddress::isValid(c.text), c.valid) << "'" << c.text << "'";
        // A valid text must construct without throwing and keep its text unchanged. An invalid one
        // must throw with the whole text quoted.
        const std::string refusal = testsupport::messageOf<IllegalMailAddressException>(
            [&] { EXPECT_EQ(TMailAddress(c.text).address(), c.text); });
        EXPECT_EQ(refusal, c.valid ? "no exception" : std::string("TMailAddress: Illegal address: '") + c.text + "'.");
    }
}

TEST(TMailAddressTest, ParseTakesTheWordsBeforeTheAddressAsItsName)
{
    // Each case gives the input, the expected name and address, and the toString form.
    const struct {
        const char* text;
        const char* name;
        const char* address;
        const char* shown;
    } cases[] = {
        {"Alice Example <alice@example.org>", "Alice Example", "alice@example.org",
         "\"Alice Example\" <alice@example.org>"},
        {"\"Alice  Example\" <alice@example.org> trailing words", "Alice Example", "alice@example.org",
         "\"Alice Example\" <alice@example.org>"},
        {"'Bob' bob@b.c", "Bob", "bob@b.c", "\"Bob\" <bob@b.c>"},
        {"<ops@ravelin.test>", "", "ops@ravelin.test", "ops@ravelin.test"},
        {"first@a.b second@c.d", "", "first@a.b", "first@a.b"},
    };
    // Together the cases show that parse drops the quotes ('"' or "'") around a name and collapses
    // doubled spaces. It also ignores anything after the first address. An address without a name
    // prints bare, and one with a name prints the name in double quotes.
    for (const auto& c : cases) {
        const auto address = TMailAddress::parse(c.text);
        EXPECT_EQ(address->name(), c.name) << c.text;
        EXPECT_EQ(address->address(), c.address) << c.text;
        EXPECT_EQ(address->toString(), c.shown) << c.text;
        // A copy must print the same as the parsed original.
        const auto copy = address->copy();
        EXPECT_EQ(copy->toString(), c.shown);
    }
}

TEST(TMailAddressTest, ParseRefusalsHaveTwoForms)
{
    // When parse finds no address, the whole input is quoted with the period inside the quotes (""
    // gives '.'). When it finds one that is invalid, only that address is quoted and the period
    // follows. "Alice Example" yields an empty address in the second form.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "TMailAddress: Illegal address: '.'"},
        {" <> \"' ", "TMailAddress: Illegal address: ' <> \"' .'"},
        {"Alice Example", "TMailAddress: Illegal address: ''."},
        {"Alice <@example.org>", "TMailAddress: Illegal address: '@example.org'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::messageOf<IllegalMailAddressException>([&] { TMailAddress::parse(c.text); }),
                  c.message);
}

} // namespace
