#pragma once

// The resident memory of the benchmark process, from Linux's
// /proc/self/status.

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace benchsupport {

// Linux lets a process reset its own peak resident set (clear_refs 5).
inline void resetPeakMemory()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A size line of /proc/self/status ("VmHWM:", "VmRSS:"), in bytes; 0 when
// it is not there.
inline int64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(field.size())) * 1024;
    return 0;
}

// The peak resident set since the last reset, in bytes; where the reset is
// not possible, the peak of the whole run so far.
inline int64_t peakMemory()
{
    if (const int64_t peak = statusBytes("VmHWM:"))
        return peak;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

inline int64_t currentMemory()
{
    return statusBytes("VmRSS:");
}

} // namespace benchsupport
