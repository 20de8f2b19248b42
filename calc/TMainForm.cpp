#include "calc/TMainForm.h"

#include "calc/Calculation.h"

#include "calc/TIntervalsCollection.h"
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "basis/TStringCollection.h"
#include "debug/ConnectionEvents.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugReader.h"
#include "debug/TDebugReaders.h"
#include "debug/TDebugWriter.h"
#include "platform/DirectoryLock.h"
#include "platform/FormatSettings.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

TDateTime endOfDay()
{
    return platform::encodeTime(23, 59, 59, 999);
}

void trace(const std::string& text, int32_t level)
{
    if (timeCheckChannel)
        timeCheckChannel->trace(text, level);
}

// Shows the hourglass for its life.
class BusyCursor {
public:
    explicit BusyCursor(TMainFormView& view) : view_(view) { view_.setBusyCursor(true); }
    ~BusyCursor() { restore(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    void restore()
    {
        if (busy_)
            view_.setBusyCursor(false);
        busy_ = false;
    }

private:
    TMainFormView& view_;
    bool busy_ = true;
};

} // namespace

TMainForm::TMainForm(TMainFormView& view) : view_(view) {}

void TMainForm::FormCreate()
{
    int year = 0, month = 0, day = 0;
    platform::decodeDate(platform::now(), year, month, day);
    netLogChannel = TChannelPool::getChannel("net-log");
    view_.setFromDate(platform::encodeDate(year, month, 1));
    view_.setToDate(platform::encodeDate(year, month, platform::daysInMonth(year, month)) +
                    endOfDay());
    // Tariff amounts are written with a decimal point under every locale.
    platform::formatSettings().decimalSeparator = '.';
    updateViews();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void TMainForm::FormDestroy()
{
    netLogChannel = nullptr;
    stopCalcModule();
    releaseDebugGlobals();
}

void TMainForm::updateViews()
{
    std::unique_ptr<TArrayList> readers;
    if (netLogChannel)
        readers = netLogChannel->readers->get<TFileReader>();
    view_.clearReaders();
    const int32_t count = readers ? readers->size() : 0;
    for (int32_t i = 0; i < count; ++i)
        view_.addReader(static_cast<TFileReader*>(readers->get(i))->fileName);
    view_.setSelectedReader(count > 0 ? 0 : -1);
}

bool TMainForm::validControls()
{
    view_.setFromDate(platform::dateOf(view_.fromDate()));
    view_.setToDate(platform::dateOf(view_.toDate()) + endOfDay());
    return calc::checkRun(view_.selectedReader() >= 0, view_.fromDate(), view_.toDate(),
                          [this](const std::string& text) { view_.showError(text); });
}

bool calc::checkRun(bool logChosen, TDateTime from, TDateTime to,
                    const std::function<void(const std::string&)>& showError)
{
    if (timeCheckTraces(5))
        trace("TMainForm.validControls: " + platform::dateTimeToString(from) + " - " +
                  platform::dateTimeToString(to),
              5);
    bool valid = true;
    if (!logChosen) {
        showError("Please select a readers file first.");
        valid = false;
    }
    if (!(from < to)) {
        showError("'From' should be before 'To' ;-).");
        valid = false;
    }
    return valid;
}

namespace {

// A time that is no finite number (a damaged entry) gives no duration and
// no interval; finite times, however far off, are priced as they are.
bool hasFiniteTimes(const TDebugEntry& close, const TDebugEntry& open)
{
    return std::isfinite(close.time) && std::isfinite(open.time);
}

// Walks the entries in order and prices every accepted close with the open
// before it. Every entry before i has been accepted, so the list ends up
// with opens and closes strictly alternating, starting with an open; the
// others go through `repair` (kind of corruption, index), which removes
// them.
template <typename Repair>
void walkLog(TDebugEntries& entries, TIntervalsCollection& collection, const Repair& repair)
{
    bool isOpen = false;
    int32_t i = 0;
    while (i < entries.size()) {
        TDebugEntry* previous = i > 0 ? entries.entry(i - 1) : nullptr;
        TDebugEntry* current = entries.entry(i);
        if (timeCheckTraces(5))
            trace("TMainForm.readLog: (" + std::to_string(i) + ") " + current->toString(), 5);
        const bool opens = TString::startsWithIgnoreCase(current->message, openConnectionPrefix);
        const bool closes = !opens && TString::startsWithIgnoreCase(current->message, closeConnectionPrefix);
        if (isOpen && opens) {
            // Two opens in a row: the earlier one never closed.
            repair("(redundant open): '", i - 1);
        } else if (!isOpen && closes) {
            repair("(redundant close): '", i);
        } else if (opens || closes) {
            isOpen = opens;
            if (closes && previous && !hasFiniteTimes(*current, *previous)) {
                const std::string& message = current->message;
                trace("TMainForm.readLog: (" + std::to_string(i) + ") connection @" +
                          message.substr(message.find('@') + 1) +
                          " not priced: its open or close time is not a finite number",
                      1);
            } else {
                collection.addEntry(*current, previous);
            }
            ++i;
        } else {
            // No blank after the colon here, unlike the other two.
            repair("(not connection log):'", i);
        }
    }
}

} // namespace

std::unique_ptr<TIntervalsCollection> calc::priceLog(const RunRequest& request)
{
    auto collection = std::make_unique<TIntervalsCollection>(
        request.range ? request.range : [from = request.from, to = request.to](TDateTime& f, TDateTime& t) {
            f = from;
            t = to;
        });
    collection->onConnection = request.onConnection;
    if (!request.tariffForAll.empty())
        collection->setTariffForAll(request.tariffForAll);
    std::unique_ptr<TFileReader> ownReader;
    TFileReader* reader = request.findLog ? request.findLog() : nullptr;
    if (!reader) {
        ownReader = std::make_unique<TBinaryReader>(request.logFile);
        reader = ownReader.get();
    }
    const std::string fileName = reader->fileName;
    if (!request.storeRepairs) {
        // Only looking: the log is replaced in one rename by every writer,
        // so it is read whole without waiting for a turn, and repairs
        // stay in memory.
        const std::unique_ptr<TDebugEntries> entries = reader->read();
        walkLog(*entries, *collection, [&](const char*, int32_t index) { entries->deleteAt(index); });
        return collection;
    }
    // The repairs rewrite the log; a connection recorded meanwhile by
    // another process would be lost, so it waits for the run, and the
    // run does not start without its turn.
    const platform::DirectoryLock lock(fileName);
    if (lock.timedOut())
        throw IOException(lock.busyText());
    const std::unique_ptr<TDebugEntries> entries = reader->read();
    trace("TMainForm.readLog: check " + std::to_string(entries->size()) + " entries ...", 4);

    // The repaired list is stored once, after the walk. The store
    // writes a new file and renames it over the log in one step, so a
    // run that dies half-way leaves either the log as it was or the
    // fully repaired one, never a part of either. The new file is
    // opened at the first repair: a log that cannot be rewritten fails
    // the run there, as soon as a repair is known to be needed.
    std::unique_ptr<TFile> repairedLog;
    const auto storeRepairs = [&] {
        if (!repairedLog)
            return;
        entries->writeTo(*repairedLog);
        repairedLog->commit();
        repairedLog.reset();
    };
    // Traces the entry at index as corrupt and removes it.
    const auto repair = [&](const char* kind, int32_t index) {
        const TDebugEntry* corrupt = entries->entry(index);
        trace("ravcount.exe: repair log: corrupt entry " + std::string(kind) + corrupt->message +
                  "' @" + platform::dateTimeToString(corrupt->time) + " #" +
                  std::to_string(index),
              0);
        if (!repairedLog)
            repairedLog = std::make_unique<TFile>(fileName, true, entries->getHeader());
        entries->deleteAt(index);
    };
    try {
        walkLog(*entries, *collection, repair);
    } catch (...) {
        // Repairs made before the failure are kept, as if each had
        // been stored at once. When even that store fails, the log
        // stays as it was and the first failure is the one to report.
        try {
            storeRepairs();
        } catch (...) {
        }
        throw;
    }
    storeRepairs();
    return collection;
}

calc::RunRequest TMainForm::runRequest()
{
    calc::RunRequest request;
    // The list's file, found among the channel's readers once the default
    // tariff has loaded.
    request.findLog = [this] {
        if (!netLogChannel)
            throw IllegalStateException("TMainForm.readLog: The channel net-log is not open.");
        const std::string fileName = view_.readerAt(view_.selectedReader());
        return netLogChannel->readers->findFileReader(fileName);
    };
    request.range = [this](TDateTime& from, TDateTime& to) {
        from = view_.fromDate();
        to = view_.toDate();
    };
    request.from = view_.fromDate();
    request.to = view_.toDate();
    request.onConnection = onConnection;
    request.keepRecords = keepRecords;
    request.keepSummaries = keepSummaries;
    request.keepTotals = keepTotals;
    return request;
}

std::unique_ptr<TIntervalsCollection> TMainForm::readLog()
{
    BusyCursor cursor(view_);
    try {
        return calc::priceLog(runRequest());
    } catch (const std::exception& e) {
        cursor.restore();
        throw IOException(platform::wrapMessage("TMainForm.readLog: ", e));
    }
}

bool TMainForm::calculateActionExecute()
{
    try {
        if (!validControls())
            return false;
        calc::RunResult run;
        {
            BusyCursor cursor(view_);
            run = calc::calculate(runRequest());
        }
        view_.clearMemo();
        for (const std::string& line : run.reportLines)
            view_.appendMemoLine(line);
        lastRun = std::move(run);
        return true;
    } catch (const std::exception& e) {
        calc::reportRunFailure(&e, [this](const std::string& text) { view_.showError(text); });
    } catch (...) {
        calc::reportRunFailure(nullptr, [this](const std::string& text) { view_.showError(text); });
    }
    return false;
}
