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
#include "debug/LogBuffer.h"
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
#include <optional>
#include <typeinfo>
#include <vector>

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
bool hasFiniteTimes(const LogEntryView& close, const LogEntryView& open)
{
    return std::isfinite(close.time) && std::isfinite(open.time);
}

// The entries of a log as the walk goes through them. The list as repaired
// so far is: the accepted entries (index 0 to index() - 1), the current
// entry at index(), then the entries not yet looked at. Two kinds of list
// serve: the list the reader made (TDebugEntries), from which a removed
// entry is erased, and the log held in one buffer, whose records are moved
// down over the removed ones (a write index behind the read index).
class ListWalk {
public:
    explicit ListWalk(TDebugEntries& entries) : entries_(entries) {}

    bool more() const { return i_ < entries_.size(); }
    int32_t index() const { return i_; }
    LogEntryView current() const { return view(i_); }
    LogEntryView previous() const { return view(i_ - 1); }
    std::string currentText() const { return entries_.entry(i_)->toString(); }
    void accept() { ++i_; }
    // The current entry takes the previous one's place.
    void removePrevious() { entries_.deleteAt(i_ - 1); }
    void removeCurrent() { entries_.deleteAt(i_); }
    // The list as repaired so far, as the log file holds it.
    void store(TFile& file) { entries_.writeTo(file); }

private:
    LogEntryView view(int32_t index) const
    {
        const TDebugEntry* entry = entries_.entry(index);
        return {entry->message, entry->time};
    }

    TDebugEntries& entries_;
    int32_t i_ = 0;
};

class BufferWalk {
public:
    explicit BufferWalk(LogBuffer& log) : log_(log), entries_(log.entries) {}

    bool more() const { return read_ < entries_.size(); }
    int32_t index() const { return static_cast<int32_t>(write_); }
    LogEntryView current() const { return log_.view(entries_[read_]); }
    LogEntryView previous() const { return log_.view(entries_[write_ - 1]); }
    std::string currentText() const { return log_.makeEntry(entries_[read_])->toString(); }
    void accept() { entries_[write_++] = entries_[read_++]; }
    void removePrevious() { entries_[write_ - 1] = entries_[read_++]; }
    void removeCurrent() { ++read_; }
    void store(TFile& file)
    {
        // The removed records leave the list in one step.
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(write_),
                       entries_.begin() + static_cast<std::ptrdiff_t>(read_));
        read_ = write_;
        log_.store(file);
    }

private:
    LogBuffer& log_;
    std::vector<LogBuffer::Entry>& entries_;
    size_t write_ = 0;
    size_t read_ = 0;
};

// Walks the entries in order and prices every accepted close with the open
// before it. Every entry before the current one has been accepted, so the
// list ends up with opens and closes strictly alternating, starting with an
// open; the others go through `repair` (kind of corruption, the entry,
// its index), then leave the list.
template <typename Entries, typename Repair>
void walkLog(Entries& entries, TIntervalsCollection& collection, const Repair& repair)
{
    bool isOpen = false;
    while (entries.more()) {
        const int32_t i = entries.index();
        const LogEntryView current = entries.current();
        if (timeCheckTraces(5))
            trace("TMainForm.readLog: (" + std::to_string(i) + ") " + entries.currentText(), 5);
        const bool opens = TString::startsWithIgnoreCase(current.message, openConnectionPrefix);
        const bool closes = !opens && TString::startsWithIgnoreCase(current.message, closeConnectionPrefix);
        if (isOpen && opens) {
            // Two opens in a row: the earlier one never closed.
            repair("(redundant open): '", entries.previous(), i - 1);
            entries.removePrevious();
        } else if (!isOpen && closes) {
            repair("(redundant close): '", current, i);
            entries.removeCurrent();
        } else if (opens || closes) {
            isOpen = opens;
            const LogEntryView previous = i > 0 ? entries.previous() : LogEntryView{};
            if (closes && i > 0 && !hasFiniteTimes(current, previous)) {
                const std::string_view message = current.message;
                trace("TMainForm.readLog: (" + std::to_string(i) + ") connection @" +
                          std::string(message.substr(message.find('@') + 1)) +
                          " not priced: its open or close time is not a finite number",
                      1);
            } else {
                collection.addEntry(current, i > 0 ? &previous : nullptr);
            }
            entries.accept();
        } else {
            // No blank after the colon here, unlike the other two.
            repair("(not connection log):'", current, i);
            entries.removeCurrent();
        }
    }
}

// Walks the log, prices it into the collection and stores the repaired
// log once, after the walk. The store writes a new file and renames it
// over the log in one step, so a run that dies half-way leaves either the
// log as it was or the fully repaired one, never a part of either. The new
// file is opened at the first repair: a log that cannot be rewritten fails
// the run there, as soon as a repair is known to be needed.
template <typename Entries>
void repairAndPrice(Entries& entries, TIntervalsCollection& collection, const std::string& fileName)
{
    std::unique_ptr<TFile> repairedLog;
    const auto storeRepairs = [&] {
        if (!repairedLog)
            return;
        entries.store(*repairedLog);
        repairedLog->commit();
        repairedLog.reset();
    };
    // Traces the entry as corrupt; the walk removes it.
    const auto repair = [&](const char* kind, const LogEntryView& corrupt, int32_t index) {
        trace("ravcount.exe: repair log: corrupt entry " + std::string(kind) +
                  std::string(corrupt.message) + "' @" + platform::dateTimeToString(corrupt.time) +
                  " #" + std::to_string(index),
              0);
        if (!repairedLog)
            repairedLog = std::make_unique<TFile>(fileName, true, TDebugEntries::header);
    };
    try {
        walkLog(entries, collection, repair);
    } catch (...) {
        // Repairs made before the failure are kept, as if each had been
        // stored at once. When even that store fails, the log stays as it
        // was and the first failure is the one to report.
        try {
            storeRepairs();
        } catch (...) {
        }
        throw;
    }
    storeRepairs();
}

} // namespace

namespace {

// Prices the walk's log into the collection: with the repairs stored and
// traced, or (only looking) with the repairs made in memory and no word
// of them.
template <typename Entries>
void price(Entries& entries, size_t count, TIntervalsCollection& collection, const std::string& fileName,
           bool storeRepairs)
{
    if (!storeRepairs) {
        walkLog(entries, collection, [](const char*, const LogEntryView&, int32_t) {});
        return;
    }
    trace("TMainForm.readLog: check " + std::to_string(count) + " entries ...", 4);
    repairAndPrice(entries, collection, fileName);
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
    // The repairs rewrite the log; a connection recorded meanwhile by
    // another process would be lost, so it waits for the run, and the run
    // does not start without its turn. A run that only looks needs no
    // turn: every writer replaces the log in one rename, so it reads one
    // whole log or the other.
    std::optional<platform::DirectoryLock> lock;
    if (request.storeRepairs) {
        lock.emplace(reader->fileName);
        if (lock->timedOut())
            throw IOException(lock->busyText());
    }
    // A binary log is read into one buffer and walked in place. A log the
    // buffer does not take (damaged, or stored in a form of its own) goes
    // through the reader, which reads it the same way or fails with the
    // reason.
    std::unique_ptr<LogBuffer> buffer;
    if (request.readsInPlace && typeid(*reader) == typeid(TBinaryReader))
        buffer = LogBuffer::load(reader->fileName);
    if (buffer) {
        BufferWalk walk(*buffer);
        price(walk, buffer->entries.size(), *collection, reader->fileName, request.storeRepairs);
    } else {
        const std::unique_ptr<TDebugEntries> entries = reader->read();
        ListWalk walk(*entries);
        price(walk, static_cast<size_t>(entries->size()), *collection, reader->fileName, request.storeRepairs);
    }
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
    request.readsInPlace = readsInPlace;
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
