#pragma once

// The workspace pieces of the calculation benchmarks: tariffs with day,
// evening, night and weekend rates, and generated connection logs written
// straight to their files (not built in memory first, so that the peak
// memory measured is the run's own).

#include "debug/TDebugEntries.h"
#include "platform/DateTime.h"
#include "tests/support/Bytes.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace benchsupport {

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string interval(const std::string& name, const std::string& startDay, const std::string& endDay,
                            const std::string& from, const std::string& to, bool tacted,
                            const std::string& costs)
{
    const std::string p = name + ".";
    return p + "startTime=" + from + "\n" + p + "endTime=" + to + "\n" + p + "startDay=" + startDay +
           "\n" + p + "endDay=" + endDay + "\n" + p + "isTacted=" + (tacted ? "true" : "false") +
           "\n" + p + "tactDuration=60\n" + p + "costs=" + costs + "\n";
}

// Day, evening and night rates on working days and a weekend rate.
inline std::string tariff(bool tacted, const std::string& extra)
{
    return "names=weekend, day, evening, night\n" + extra +
           interval("weekend", "Saturday", "Sunday", "00:00", "23:59:59", tacted, "0.02") +
           interval("day", "Monday", "Friday", "08:00", "17:59:59", tacted, tacted ? "0.06" : "0.001") +
           interval("evening", "Monday", "Friday", "18:00", "23:59:59", tacted, "0.03") +
           interval("night", "Monday", "Friday", "00:00", "07:59:59", tacted, "0.0005");
}

// The default tariff and four of the five accounts' tariffs in dir (the
// fifth account, Echo, has none and is priced by the default tariff).
inline void writeTariffs(const std::filesystem::path& dir, const std::string& defaultName)
{
    writeText(dir / defaultName, tariff(true, ""));
    writeText(dir / "alpha.properties", tariff(true, "freeTime=3600\nfreeTactDuration=60\n"));
    writeText(dir / "bravo.properties", tariff(false, ""));
    writeText(dir / "charlie.properties", tariff(true, ""));
    writeText(dir / "delta.properties", tariff(false, "freeTime=1800\n"));
}

// A connection log of `entries` entries: connections of five accounts from
// 2020-01-01 on, with `corrupt` foreign entries ("modem reset") spread
// evenly, each taking the place of a connection entry.
inline void writeConnectionLog(const std::filesystem::path& path, int entries, int corrupt)
{
    using testsupport::f64;
    using testsupport::le32;
    static const char* const accounts[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    // The header, then L and N, which are known only at the end.
    std::ofstream out(path, std::ios::binary);
    out << TDebugEntries::header << le32(0) << le32(0);
    int64_t bodySize = 4;
    int count = 0;
    std::string record;
    const auto add = [&](const std::string& message, TDateTime time) {
        const std::string source = "net-log";
        record = le32(11) + "TTraceEntry" + le32(static_cast<int32_t>(32 + message.size() + source.size()));
        record += le32(static_cast<int32_t>(message.size())) + message;
        record += le32(static_cast<int32_t>(source.size())) + source;
        record += le32(3) + le32(0) + f64(0) + f64(time);
        out << record;
        bodySize += static_cast<int64_t>(record.size());
        ++count;
    };
    TDateTime time = platform::encodeDate(2020, 1, 1);
    uint32_t state = 12345;
    const auto random = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const auto seconds = [](uint32_t s) { return static_cast<double>(s) / 86400.0; };
    const int stride = corrupt > 0 ? entries / 2 / corrupt : 0;
    int made = 0;
    for (int c = 0; count < entries; ++c) {
        const std::string account = accounts[c % 5];
        time += seconds(10 + random(300));
        add("open connection @" + account, time);
        time += seconds(10 + random(900));
        if (count < entries)
            add("close connection @" + account, time);
        if (stride > 0 && made < corrupt && c % stride == stride / 2 && count < entries) {
            add("modem reset", time);
            ++made;
        }
    }
    out.seekp(static_cast<std::streamoff>(std::strlen(TDebugEntries::header)));
    out << le32(static_cast<int32_t>(bodySize)) << le32(count);
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace benchsupport
