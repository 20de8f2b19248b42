#pragma once

#include "platform/DateTime.h"

#include <string>
#include <vector>

// Which budget alerts have gone out, so that each threshold of a billing
// period is mailed once, however many programs record a connection at the
// same moment. It is kept in a small text file beside the connection log
// (the log's name followed by ".budget-alerts"), read and written only
// while the log's directory lock is held (platform/DirectoryLock.h), and
// replaced as a whole in one rename, so that it is always one writer's
// complete view.
//
// One line per threshold of an account's billing period:
//
//   sent 2026-12-15 80 dialup
//   claimed:4711:1797155000 2026-12-15 100 dialup
//   ^state                  ^first day ^%  ^account (the rest of the line;
//                            of the period  "\\", "\n" and "\r" escaped)
//
// A mail goes out in three steps: claim the thresholds (under the lock),
// send the mail (without it, so that the next connection's event need not
// wait for a mail server), then settle them, as sent or given up. A claim
// keeps other programs from sending the same alert while its process runs
// and for at most claimLifetimeSeconds; a program that dies half-way thus
// leaves the alert to a later one. A mail that fails gives its thresholds
// up again, and the next close tries anew. Lines of an account's earlier
// periods go when the account's current period is written; lines that
// cannot be read are dropped.
namespace calc {

class BudgetAlerts {
public:
    static constexpr long long claimLifetimeSeconds = 600;

    explicit BudgetAlerts(std::string logFile);

    const std::string& fileName() const { return fileName_; }

    // Whether every one of the thresholds has been sent for the account's
    // period starting on periodFirst. Read without the lock: a stale answer
    // only costs a calculation, which claim() then checks under it.
    bool allSent(const std::string& account, TDateTime periodFirst, const std::vector<int>& thresholds) const;
    // Of the thresholds reached, those that are neither sent nor claimed by
    // a live program, now claimed for this process. Raises IOException when
    // the lock gives no turn or the file cannot be written; nothing is
    // claimed then.
    std::vector<int> claim(const std::string& account, TDateTime periodFirst, const std::vector<int>& reached);
    // The claimed thresholds are sent (sent true), or given up for the next
    // try. Raises as claim does.
    void settle(const std::string& account, TDateTime periodFirst, const std::vector<int>& claimed, bool sent);

private:
    std::string logFile_;
    std::string fileName_;
};

} // namespace calc
