#pragma once

#include <cstdint>
#include <string>

namespace calctest {

// What a fuzz run of the tariff and holiday parsers did.
struct TariffFuzzFigures {
    int64_t inputs = 0;
    int64_t tariffsLoaded = 0;   // loaded and then priced connections
    int64_t tariffsRefused = 0;  // refused with an exception of the system
    int64_t holidaysLoaded = 0;
    int64_t holidaysRefused = 0;
    int64_t connections = 0;     // connections priced by loaded tariffs
};

// Feeds `inputs` mutated tariff and holiday files (seeded, so the same seed
// gives the same files) to the tariff loader, the holiday parser and the
// pricing of a few connections, in files under `directory`. Anything but
// a load that succeeds or an exception of the system's own family goes on
// to the caller: a crash, a hang or a sanitizer report is the failure.
// The calculation module need not be started; the decimal separator must
// be ".".
TariffFuzzFigures fuzzTariffParsers(int64_t inputs, uint64_t seed, const std::string& directory);

} // namespace calctest
