#pragma once

#include <memory>

// One block of a socket's send queue: storage of Size bytes, of which the
// range from ReadPos to WritePos is written and not yet taken out.
//
//   0          ReadPos            WritePos           Size
//   | taken out | unread (to send) | free             |
class TBuffer {
public:
    // A size of 0 or less means 1514 bytes.
    explicit TBuffer(int size);
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    // Copies as much as fits after WritePos; returns the count (0 when full).
    int Write(const void* data, int length);
    // The unread range: its start (nullptr when empty) and its length.
    int Peek(const char*& data) const;
    // Takes out at most the unread length and returns the count; when
    // nothing unread is left, both positions return to 0.
    int Remove(int count);
    // A new capacity (0 or less means 1514), never below the bytes written.
    void Resize(int size);

    const char* Bytes() const { return bytes_.get(); }
    int Size() const { return size_; }
    int WritePos() const { return writePos_; }
    int ReadPos() const { return readPos_; }

private:
    std::unique_ptr<char[]> bytes_;
    int size_ = 0;
    int writePos_ = 0;
    int readPos_ = 0;
};
