/*
 * Checks the exception classes of basis/Exceptions.h through gtest. It covers the message a
 * ParserException builds from its parts, the name a FileNotFoundException keeps, and which
 * base-class handler catches each class. It also checks the class names that
 * platform::exceptionClassName and platform::wrapMessage report, both for these classes and for
 * standard library exceptions. The tests are table-driven, and SCOPED_TRACE labels each row so a
 * failing case names itself.
 */
#include "basis/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(ExceptionsTest, ParserExceptionQuotesTheDataFromThePosition)
{
    // The position counts from 1 into the data. So 3 quotes from the third character ("cdef") and
    // 6 quotes only the last one. Position 7 or beyond quotes nothing, and 0 or a negative
    // position quotes the whole text.
    const struct {
        int position;
        const char* quoted;
    } cases[] = {{3, "cdef"}, {1, "abcdef"}, {6, "f"}, {7, ""}, {100, ""}, {0, "abcdef"},
                 {-5, "abcdef"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const ParserException e("TTest.parse", c.position, "abcdef", "Bad thing");
        EXPECT_EQ(e.message(), "TTest.parse: Bad thing: '" + std::string(c.quoted) + "'.");
        EXPECT_EQ(e.method(), "TTest.parse");
        EXPECT_EQ(e.data(), "abcdef");
        EXPECT_EQ(e.detail(), "Bad thing");
        EXPECT_EQ(e.position(), c.position);
    }
}

TEST(ExceptionsTest, FileNotFoundExceptionKeepsTheName)
{
    const FileNotFoundException e("a.bin");
    EXPECT_EQ(e.message(), "File 'a.bin' not found.");
    EXPECT_EQ(e.fileName(), "a.bin");
}

// Each class answers its own name (for the "(" + class name + ") "
// wrappers) and is caught by the handlers of its parents.
TEST(ExceptionsTest, NamesAndParents)
{
    const struct {
        std::function<void()> raise;
        const char* name;
        bool isIllegalArgument;
        bool isIO;
    } cases[] = {
        {[] { throw IllegalArgumentException("m"); }, "IllegalArgumentException", true, false},
        {[] { throw IllegalMailAddressException("m"); }, "IllegalMailAddressException", true,
         false},
        {[] { throw InvalidKeyException("m"); }, "InvalidKeyException", false, false},
        {[] { throw IllegalPropertyValueException("m"); }, "IllegalPropertyValueException", false,
         false},
        {[] { throw IllegalStateException("m"); }, "IllegalStateException", false, false},
        {[] { throw InvalidPropertiesException("m"); }, "InvalidPropertiesException", false,
         false},
        {[] { throw NoSuchElementException("m"); }, "NoSuchElementException", false, false},
        {[] { throw IOException("m"); }, "IOException", false, true},
        {[] { throw FileNotFoundException("m"); }, "FileNotFoundException", false, true},
        {[] { throw MailTransportException("m"); }, "MailTransportException", false, true},
        {[] { throw FinderException("m"); }, "FinderException", false, false},
        {[] { throw CreateException("m"); }, "CreateException", false, false},
        {[] { throw ParserException("m", 1, "d", "x"); }, "ParserException", false, false},
        {[] { throw ESocketException("m"); }, "ESocketException", false, false},
        {[] { throw SmtpException("m"); }, "SmtpException", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool illegalArgument = false;
        bool io = false;
        // Handler order matters: IllegalArgumentException and IOException are tried before the
        // general Exception. That last handler swallows every other class, so those rows count as
        // neither.
        try {
            c.raise();
        } catch (const IllegalArgumentException&) {
            illegalArgument = true;
        } catch (const IOException&) {
            io = true;
        } catch (const Exception&) {
        }
        EXPECT_EQ(illegalArgument, c.isIllegalArgument);
        EXPECT_EQ(io, c.isIO);
        // Raised a second time so the object is caught as std::exception. An exception not derived
        // from it would escape the test, so every row also proves that base.
        try {
            c.raise();
        } catch (const std::exception& e) {
            EXPECT_EQ(platform::exceptionClassName(e), c.name);
            // wrapMessage puts the class name in parentheses between the prefix and what(): the
            // prefix "T.op: ", then "(" + name + ") ", then the message.
            const std::string wrapped = platform::wrapMessage("T.op: ", e);
            EXPECT_EQ(wrapped, std::string("T.op: (") + c.name + ") " + e.what());
        }
    }
}

TEST(ExceptionsTest, StandardExceptionsHaveNamesToo)
{
    // std::bad_alloc gets a fixed text in place of its what(). out_of_range keeps its own text
    // under the name ERangeError, and other standard exceptions fall back to the name Exception.
    EXPECT_EQ(platform::wrapMessage("T.op: ", std::bad_alloc()),
              "T.op: (EOutOfMemory) Out of memory");
    EXPECT_EQ(platform::wrapMessage("T.op: ", std::out_of_range("index")),
              "T.op: (ERangeError) index");
    EXPECT_EQ(platform::wrapMessage("T.op: ", std::runtime_error("odd")), "T.op: (Exception) odd");
}

} // namespace
