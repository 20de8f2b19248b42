// ravdemo LOGFILE [YEAR MONTH]: writes the demo workspace's connection log,
// a month of connections of three accounts (by default the current month)
// as ravlog records them, with a few corrupt entries for the first run to
// repair: an open that never closed, a close without an open and an entry
// that is no connection event. An existing file is replaced.
#include "basis/BasisModule.h"
#include "debug/ConnectionEvents.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "platform/DateTime.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/Signals.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void record(TDebugEntries& log, const std::string& message, TDateTime time)
{
    log.add(connectionLogEntry(message, time).release());
}

void connection(TDebugEntries& log, const std::string& account, TDateTime open, int seconds)
{
    record(log, openConnectionPrefix + account, open);
    record(log, closeConnectionPrefix + account,
           open + static_cast<double>(seconds) * 1000.0 / static_cast<double>(platform::msecsPerDay));
}

// A small fixed sequence, so the demo is the same every time.
uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

const platform::ProgramText programText = {
    "ravdemo",
    "usage: ravdemo LOGFILE [YEAR MONTH]\n",
    "Writes a demo connection log to LOGFILE: a month (by default the current\n"
    "one) of connections of three accounts, as ravlog records them, with a few\n"
    "corrupt entries for the first run to repair. An existing file is replaced.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 with the log written, 1 when it could not be written, 2 for\n"
    "bad arguments.\n",
    RAVELIN_VERSION,
};

int writeDemo(int argc, char** argv)
{
    int status = -1;
    const std::vector<std::string> operands = platform::readCommandLine(argc, argv, programText, status);
    if (status >= 0)
        return status;
    if (operands.size() != 1 && operands.size() != 3)
        return platform::usageError(programText);
    try {
        int year = 0, month = 0, day = 0;
        platform::decodeDate(platform::now(), year, month, day);
        if (operands.size() == 3) {
            try {
                year = platform::strToInt(operands[1]);
            } catch (const EConvertError&) {
                return platform::usageError(programText, "'" + operands[1] + "' is not a year");
            }
            try {
                month = platform::strToInt(operands[2]);
            } catch (const EConvertError&) {
                return platform::usageError(programText, "'" + operands[2] + "' is not a month");
            }
        }
        if (year < 1 || year > 9999)
            return platform::usageError(programText, std::to_string(year) + " is not a year from 1 to 9999");
        const int days = platform::daysInMonth(year, month);
        if (days == 0) // no month of the calendar
            return platform::usageError(programText, std::to_string(month) + " is not a month from 1 to 12");
        TDebugEntries log;
        uint32_t state = 20260101u;
        for (int d = 1; d <= days; ++d) {
            const TDateTime date = platform::encodeDate(year, month, d);
            const auto at = [&](int hour, int minute) {
                return date + platform::encodeTime(hour, minute, static_cast<int>(nextRandom(state) % 60), 0);
            };
            // dialup: a morning and an evening session most days.
            connection(log, "Dialup",
                       at(7 + static_cast<int>(nextRandom(state) % 3), static_cast<int>(nextRandom(state) % 60)),
                       300 + static_cast<int>(nextRandom(state) % 1500));
            if (d % 3 != 0)
                connection(log, "Dialup", at(20, static_cast<int>(nextRandom(state) % 50)),
                           600 + static_cast<int>(nextRandom(state) % 3000));
            // mobile: around lunch, longer at weekends.
            const bool weekend = platform::dayOfTheWeek(date) >= 6;
            connection(log, "Mobile", at(12, static_cast<int>(nextRandom(state) % 40)),
                       (weekend ? 1800 : 240) + static_cast<int>(nextRandom(state) % 900));
            // guest: now and then, priced by the default tariff.
            if (d % 5 == 2)
                connection(log, "guest", at(16, static_cast<int>(nextRandom(state) % 30)),
                           120 + static_cast<int>(nextRandom(state) % 600));
            if (d == 3) // the modem hung up without the close being logged
                record(log, openConnectionPrefix + std::string("Dialup"), at(23, 10));
            if (d == 9) // a close whose open was lost
                record(log, closeConnectionPrefix + std::string("Mobile"), at(23, 50));
            if (d == 14) // something else that ended up in the log
                record(log, "modem reset after carrier loss", at(23, 55));
        }
        log.store(operands[0]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravdemo: %s\n", platform::wrapMessage("", e).c_str());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    platform::ignoreBrokenPipes();
    startBasisModule();
    startDebugModule();
    const int status = writeDemo(argc, argv);
    stopDebugModule();
    return status;
}
