#pragma once

#include "calc/Calculation.h"
#include "calc/TConnectionDetail.h"
#include "calc/TMainFormView.h"

#include <memory>

class TChannel;
class TIntervalsCollection;

// The main window's logic: it lists the binary log files of the channel
// "net-log", and on "OK" reads the chosen connection log, repairs it (and
// writes the repaired log back to its file), pairs every close with the
// open before it, prices the connections closed in the chosen range and
// shows the report. Every trace and error goes to the channel "time-check".
//
// The window it runs in is reached through TMainFormView only, so the logic
// runs the same in the desktop window, in ravreport and in tests.
class TMainForm {
public:
    explicit TMainForm(TMainFormView& view);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Start-up: the channel "net-log", the current month as the range, "."
    // as the decimal separator, the list of log files.
    void FormCreate();
    // Releases the process-wide debug objects (channels, writers); no trace
    // may be issued afterwards.
    void FormDestroy();
    // Fills the list with the file names of the channel's file readers and
    // selects the first.
    void updateViews();
    // Moves From to 00:00:00.000 and To to 23:59:59.999 of their days, then
    // checks that a log file is chosen and that From lies before To, with
    // one error box for each check that fails.
    bool validControls();
    // Reads, repairs and prices the chosen log; the caller owns the result.
    // Every failure comes out as IOException "TMainForm.readLog: (" + class
    // + ") " + message, with the cursor restored.
    std::unique_ptr<TIntervalsCollection> readLog();
    // The "OK" command: checks, runs and shows the report. A failure is
    // reported as an error of level 2 on "time-check" that the process-wide
    // dialog writer also shows; the text area then keeps what it had.
    // Answers whether a report was shown.
    bool calculateActionExecute();

    // The run that "OK" starts: the chosen log among the channel's, the
    // range of the two pickers, the records as keepRecords says.
    calc::RunRequest runRequest();

    TChannel* netLogChannel = nullptr;
    // The last run shown, with its records when keepRecords was set and
    // its summaries when keepSummaries was.
    calc::RunResult lastRun;
    bool keepRecords = false;
    bool keepSummaries = false;
    bool keepTotals = false;
    // Receives the record of every connection a run prices, in log order,
    // while the run goes; a run that fails may have given some already.
    TConnectionSink onConnection;
    // A binary log is read into one buffer and walked in place; false reads
    // every log through its reader into a list of entries, as a damaged log
    // is read anyway. Both give the same report, traces and repaired log.
    bool readsInPlace = true;

private:
    TMainFormView& view_;
};
