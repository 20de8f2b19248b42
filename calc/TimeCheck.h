#pragma once

#include <cstdint>
#include <string>

class TChannel;

// The channel "time-check": every trace and error of a calculation run, and
// of the tariffs it prices with, goes there. The calculation module obtains
// it at start-up, before the main window exists; it is released with the
// channel pool (releaseDebugGlobals), after which it is null again.
extern TChannel* timeCheckChannel;

// The calculation module's start-up: timeCheckChannel := the pool's channel
// "time-check" (which makes the pool and reads the channel's configuration).
// The default tariff is read from defaultTariffFile; empty: the properties
// file named after the executable, beside it. A companion program that
// shares the desktop program's tariff names that file.
// It comes after the logging module's start-up; before it, it raises
// IllegalStateException "startCalcModule: The logging module is not started
// (startDebugModule)."
void startCalcModule(const std::string& defaultTariffFile = {});
// Forgets the channel (releaseDebugGlobals frees it) and the default
// tariff's file.
void stopCalcModule() noexcept;
// The file the start-up was given for the default tariff; empty for the one
// named after the executable.
const std::string& defaultTariffFile() noexcept;

// Where the account tariffs are looked for: the working directory (empty,
// the start) or the directory given. accountTariffFile gives the file of
// an account (its name in lower case): "dialup.properties", or
// "DIR/dialup.properties".
void setAccountTariffDirectory(const std::string& directory);
std::string accountTariffFile(const std::string& accountName);

// Whether a trace of that level would be written, so that callers can skip
// building its text. False while the module is not started.
bool timeCheckTraces(int32_t level) noexcept;
