#pragma once

#include "import/ImportFormat.h"

#include <string>
#include <vector>

class TDebugEntries;

// Puts imported connections into a connection log as if they had been
// recorded when they happened: an "open connection @ACCOUNT" and a "close
// connection @ACCOUNT" entry at their times, in time order among the
// entries already there.
//
// The calculation pairs every close with the open just before it, whatever
// the account, so a connection is only added where it keeps the log's
// opens and closes alternating:
//
//   - already there: the same account with the same open and close moment
//     (to the millisecond) is skipped, so importing twice changes nothing;
//   - refused: a connection that overlaps one in the log or one imported
//     before it, or whose open would fall inside a connection of the log
//     (after an open whose close comes later).
//
// Connections are taken in the order of their opens; the merge is one pass
// over the log and the new entries together.

namespace imports {

struct MergeResult {
    int64_t added = 0;
    int64_t present = 0;
    // "ORIGIN: reason", one per refused connection.
    std::vector<std::string> refused;
    // One line per added connection: "ACCOUNT YYYY-MM-DD HH:MM:SS - YYYY-MM-DD HH:MM:SS (ORIGIN)".
    std::vector<std::string> additions;
};

// Merges into the list (which owns its entries). The list is left as it
// was when nothing is added.
MergeResult mergeConnections(TDebugEntries& log, std::vector<ImportedConnection> connections);

// Merges into the log file under its lock, storing it once, atomically
// (debug/TDebugWriter.h: TBinaryWriter::update); an empty or missing file
// is a log without entries. With dryRun the file is read but not changed,
// and the result says what would have been added. Raises the lock's, the
// reader's and the store's failures.
MergeResult importIntoLog(const std::string& logFile, std::vector<ImportedConnection> connections,
                          bool dryRun);

} // namespace imports
