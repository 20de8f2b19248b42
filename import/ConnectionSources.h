#pragma once

#include "import/ImportFormat.h"

#include <optional>
#include <string>
#include <string_view>

// Readers of other tools' connection records. Each reads a whole text and
// gives the connections found in it, in local time; a line it cannot read
// is named and skipped whole, so nothing is half imported. None raises for
// anything the text holds.

namespace imports {

// kppp's monthly log, one line per connection:
//
//   START:ACCOUNT:CURRENCY:END:SESSION:TOTAL:BYTES_IN:BYTES_OUT
//
// START and END in seconds since 1970 (UTC). A line of three fields is a
// connection that never ended: skipped with a note.
ConnectionImport readKpppLog(std::string_view text, const std::string& fileName);

// isdnlog's isdn.log: fields separated by "|", counted from 1: field 4 the
// duration in seconds (a fraction allowed), field 6 the connect time in
// seconds since 1970, field 8 "I" (incoming) or "O" (outgoing), field 18
// the provider, which becomes the account. Incoming calls are passed over;
// an outgoing call of no duration never connected and is noted.
ConnectionImport readIsdnLog(std::string_view text, const std::string& fileName);

// pppd's lines, from a syslog file or from the journal. A connection opens
// at "Connect: pppN <--> DEVICE" and closes at the first of "Connection
// terminated.", "Link terminated.", "Modem hangup" and "Exit." of the same
// pppd process; "Connect time N minutes." that follows is checked against
// it (a difference of more than a tenth of a minute is noted). The account
// is `account`, or else the interface name.
struct PppdOptions {
    std::string account;
    // For the old syslog form "Mon DD HH:MM:SS", which has no year: the
    // year of the file's first line (a later month earlier in the year than
    // the one before moves on to the next year). Without it such lines are
    // skipped, each named.
    std::optional<int> year;
};

// A syslog file: every line "TIMESTAMP HOST TAG[PID]: MESSAGE" with the
// timestamp in RFC 3339 form ("2026-03-01T10:00:00.123456+01:00") or in
// the old form; lines of other programs are passed over.
ConnectionImport readPppdSyslog(std::string_view text, const std::string& fileName,
                                const PppdOptions& options);

// The output of "journalctl -t pppd -o json": one JSON object per line,
// with MESSAGE (a string, or an array of byte values), _PID or SYSLOG_PID
// and __REALTIME_TIMESTAMP (microseconds since 1970, as a string).
ConnectionImport readPppdJournal(std::string_view text, const std::string& fileName,
                                 const PppdOptions& options);

// The string fields of one JSON object on a line ("KEY": "TEXT"), with
// escapes resolved; an array of numbers 0..255 is taken as the bytes of a
// text. Other values (numbers, nested objects) are skipped. Nothing when
// the line is no JSON object.
std::optional<std::vector<std::pair<std::string, std::string>>>
jsonStringFields(std::string_view line);

} // namespace imports
