#pragma once

// The two events of a connection log. ravlog records one as a level-0
// trace on the channel "net-log" when a link comes up and one when it goes
// down; the message is the prefix followed by the account name:
//
//   open connection @Dialup
//   close connection @Dialup
//
// The calculation pairs every close with the open before it and prices the
// connection by the account's tariff. The prefixes are matched without
// regard to letter case.

inline constexpr const char* openConnectionPrefix = "open connection @";
inline constexpr const char* closeConnectionPrefix = "close connection @";

#include "debug/TDebugEntry.h"

#include <memory>
#include <string>

// An entry as the channel "net-log" records it: a level-0 trace with the
// display flags 3 (time stamp and channel name) and no reference time, at
// the local time given. Programs that write the log's entries themselves
// (the demo log, the importer) make them here, so that they read back as
// if recorded when they happened.
inline std::unique_ptr<TTraceEntry> connectionLogEntry(const std::string& message, TDateTime time)
{
    return std::make_unique<TTraceEntry>(message, "net-log", 3, 0, 0, time);
}
