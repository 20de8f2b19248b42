#pragma once

#include "calc/ConnectionExport.h"
#include "calc/TConnectionDetail.h"
#include "calc/TariffComparison.h"
#include "platform/DateTime.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TFileReader;
class TIntervalsCollection;

// The calculation as one call: a connection log, a range and the tariffs
// in; the report, the connection records and their summaries out. The
// window, ravreport, the budget check and the tariff comparison all run it.
// It needs the logging and calculation modules started (the default
// tariff, the channel "time-check" for traces and errors).
namespace calc {

struct RunRequest {
    // The connection log; or, when findLog is set, the reader it gives
    // once the default tariff has loaded (the window looks the log up among
    // the channel's readers then; the reader is not the run's).
    std::string logFile;
    std::function<TFileReader*()> findLog;
    // The range, both ends included: a connection counts when it closed in
    // it. The window's range is asked anew for every close (range, when
    // set); otherwise from and to hold.
    TDateTime from = 0;
    TDateTime to = 0;
    std::function<void(TDateTime& from, TDateTime& to)> range;
    // Empty: each account is priced by its own tariff file, or the default
    // tariff. Otherwise every account is priced by this tariff file, each
    // with a copy of its own (its own free time), as if it alone had used
    // it; a file that cannot be loaded fails the run.
    std::string tariffForAll;
    // The window's and ravreport's run repair the log: each corrupt entry
    // is traced and the repaired log replaces the file, under the log's
    // lock. A run that only looks (the budget check, a comparison) leaves
    // the file alone and says nothing of repairs; it prices the log as the
    // repair would leave it.
    bool storeRepairs = true;
    // A binary log is read into one buffer and walked in place; false reads
    // it through its reader into a list of entries (the same report).
    bool readsInPlace = true;
    // What to keep besides the report. A run that keeps none of it, and
    // has no onConnection, makes no record at all.
    bool keepRecords = false;
    bool keepSummaries = false;
    bool keepTotals = false;
    // Every record while the run goes, in log order (for a CSV streamed
    // as the run goes).
    TConnectionSink onConnection;
};

struct RunResult {
    // The report as the window shows it: its lines without the empty
    // ones, then an empty line and "time: " with the moment of the run.
    std::vector<std::string> reportLines;
    // With keepRecords.
    std::vector<TConnectionDetail> records;
    // With keepSummaries.
    std::vector<SummaryRow> days;
    std::vector<SummaryRow> months;
    // With keepTotals: what each account's connections cost, and by which
    // tariff.
    AccountTotals totals;
    // The currency of each tariff that priced a connection, by its name in
    // the records ("default" or the file).
    std::map<std::string, std::string> currencies;
};

// The checks before a run, with one error box for each that fails: a log
// is chosen, and From lies before To (the window moves them to 00:00:00.000
// and 23:59:59.999 of their days first). Answers whether both hold.
bool checkRun(bool logChosen, TDateTime from, TDateTime to,
              const std::function<void(const std::string&)>& showError);

// Reads, repairs (see storeRepairs) and prices the log. Raises
// IOException "TMainForm.readLog: (" + class + ") " + message for every
// failure, the text the window has always shown.
RunResult calculate(const RunRequest& request);

// Prices the run's range once for each tariff file, every account as if
// it alone had used that file (the log only read), and sets the totals
// beside those of own, the ordinary run of the same request (made with
// keepTotals). Raises as
// calculate does; a file that cannot be loaded fails with its name.
std::vector<AccountComparison> compareTariffFiles(const RunRequest& request, const RunResult& own,
                                                  const std::vector<std::string>& files);

// The HTML page of a run (its title, report, summaries and connections);
// the caller adds the chart and the optional sections. The title names
// the log and the range: "Ravelin: connections.log, 2026-12-01 to
// 2026-12-31".
HtmlReport reportPage(const RunResult& run, const std::string& logFile, TDateTime from, TDateTime to);

// The lower-level step that calculate and the window share: the run's
// tariffs with their totals, the caller owning them. Raises what failed,
// unwrapped.
std::unique_ptr<TIntervalsCollection> priceLog(const RunRequest& request);

// The report of a run's tariffs as the window shows it (see reportLines).
std::vector<std::string> reportLines(const TIntervalsCollection& tariffs);

// Reports a failed run as the window does: an error of level 2 on
// "time-check" that the process-wide dialog writer also shows, or, without
// that channel, showError with the text.
void reportRunFailure(const std::exception* failure, const std::function<void(const std::string&)>& showError);

// The index in names of the one that names fileName (the last that
// matches), else of one that is the same file under another name; -1 when
// there is none. Letter case is ignored only for a name that names no
// existing file.
int findLogFile(const std::vector<std::string>& names, const std::string& fileName);

} // namespace calc
