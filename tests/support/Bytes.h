#pragma once

// Byte-exact pieces of the object file, for test fixtures and for the
// benchmarks' generated logs.

#include <cstdint>
#include <cstring>
#include <string>

namespace testsupport {

// A little-endian 32-bit integer as 4 bytes.
inline std::string le32(int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xff);
    return bytes;
}

// An IEEE 754 double as its 8 bytes in the machine's order, which is how
// the object file stores it (the machines we build on are little-endian).
inline std::string f64(double value)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

} // namespace testsupport
