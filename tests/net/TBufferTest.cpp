/*
 * Checks TBuffer's contract: a size of zero or less means 1514 bytes, a write takes only what fits
 * after the write position, Peek shows the unread bytes, Remove takes from the front and resets
 * both positions once nothing is left, and Resize keeps unread bytes.
 */
#include "net/TBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies what Peek shows; on an empty buffer Peek gives 0 with a null pointer, hence the length
// check.
std::string unread(const TBuffer& b)
{
    const char* data;
    const int n = b.Peek(data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

TEST(TBufferTest, SizeZeroOrLessHolds1514Bytes)
{
    for (int size : {0, -5}) {
        TBuffer b(size);
        EXPECT_EQ(1514, b.Size());
        const std::string big(2000, 'x');
        EXPECT_EQ(1514, b.Write(big.data(), 2000));
        EXPECT_EQ(0, b.Write("y", 1)); // full
    }
}

TEST(TBufferTest, WritePeekRemoveAndPositionsFallBackWhenEmpty)
{
    TBuffer b(8);
    const char* data;
    EXPECT_EQ(0, b.Peek(data));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(5, b.Write("hello", 5));
    EXPECT_EQ(3, b.Write("world", 5)); // only what fits
    EXPECT_EQ("hellowor", unread(b));
    EXPECT_EQ(3, b.Remove(3));
    EXPECT_EQ("lowor", unread(b));
    EXPECT_EQ(3, b.ReadPos());
    // Remove does not move the unread bytes forward: WritePos is still 8 of 8.
    EXPECT_EQ(0, b.Write("z", 1)); // no room after WritePos
    EXPECT_EQ(5, b.Remove(100));   // at most the unread length
    EXPECT_EQ(0, b.ReadPos());
    EXPECT_EQ(0, b.WritePos());
    EXPECT_EQ(0, b.Remove(1));
}

TEST(TBufferTest, ResizeKeepsWrittenBytesAndNeverShrinksBelowThem)
{
    TBuffer b(4);
    b.Write("abcd", 4);
    b.Remove(1);
    b.Resize(10);
    EXPECT_EQ(10, b.Size());
    EXPECT_EQ("bcd", unread(b));
    EXPECT_EQ(6, b.Write("efghij", 6));
    // WritePos is 10 (the removed 'a' still counts), so the size stays 10, not 9.
    b.Resize(2); // below the 10 written bytes
    EXPECT_EQ(10, b.Size());
    EXPECT_EQ("bcdefghij", unread(b));
    b.Resize(0);
    EXPECT_EQ(1514, b.Size());
    EXPECT_EQ("bcdefghij", unread(b));
}

} // namespace
