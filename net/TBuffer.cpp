/*
 * Holds one block of a send queue: Write appends after WritePos, Peek shows the unread range, and
 * Remove moves ReadPos, returning both positions to 0 once everything is read so the block is
 * reused from its start. Resize swaps in new storage, keeping the written bytes.
 */
#include "net/TBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int defaultSize = 1514;
}

TBuffer::TBuffer(int size)
{
    Resize(size);
}

int TBuffer::Write(const void* data, int length)
{
    // With size 100 and WritePos 90, a length of 20 copies 10; a negative length copies nothing.
    const int count = std::clamp(length, 0, size_ - writePos_);
    if (count > 0) {
        std::memcpy(bytes_.get() + writePos_, data, static_cast<size_t>(count));
        writePos_ += count;
    }
    return count;
}

int TBuffer::Peek(const char*& data) const
{
    const int length = writePos_ - readPos_;
    data = length > 0 ? bytes_.get() + readPos_ : nullptr;
    return length;
}

int TBuffer::Remove(int count)
{
    const int taken = std::clamp(count, 0, writePos_ - readPos_);
    readPos_ += taken;
    if (readPos_ == writePos_)
        readPos_ = writePos_ = 0;
    return taken;
}

void TBuffer::Resize(int size)
{
    if (size <= 0)
        size = defaultSize;
    // Shrinking below what the block holds would lose written bytes.
    size = std::max(size, writePos_);
    // The constructor's call finds no storage yet, so it always allocates.
    if (size == size_ && bytes_)
        return;
    auto bytes = std::make_unique<char[]>(static_cast<size_t>(size));
    if (writePos_ > 0)
        std::memcpy(bytes.get(), bytes_.get(), static_cast<size_t>(writePos_));
    bytes_ = std::move(bytes);
    size_ = size;
}
