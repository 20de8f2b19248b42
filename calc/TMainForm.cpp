#include "calc/TMainForm.h"

#include "calc/TIntervalsCollection.h"
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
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
    const TDateTime from = view_.fromDate();
    const TDateTime to = view_.toDate();
    if (timeCheckTraces(5))
        trace("TMainForm.validControls: " + platform::dateTimeToString(from) + " - " +
                  platform::dateTimeToString(to),
              5);
    bool valid = true;
    if (view_.selectedReader() < 0) {
        view_.showError("Please select a readers file first.");
        valid = false;
    }
    if (!(from < to)) {
        view_.showError("'From' should be before 'To' ;-).");
        valid = false;
    }
    return valid;
}

std::unique_ptr<TIntervalsCollection> TMainForm::readLog()
{
    BusyCursor cursor(view_);
    try {
        auto collection = std::make_unique<TIntervalsCollection>(
            [this](TDateTime& from, TDateTime& to) {
                from = view_.fromDate();
                to = view_.toDate();
            });
        if (!netLogChannel)
            throw IllegalStateException("TMainForm.readLog: The channel net-log is not open.");
        const std::string fileName = view_.readerAt(view_.selectedReader());
        TFileReader* reader = netLogChannel->readers->findFileReader(fileName);
        // The repairs rewrite the log; a connection recorded meanwhile by
        // another process would be lost, so it waits for the run.
        const platform::DirectoryLock lock(reader->fileName);
        const std::unique_ptr<TDebugEntries> entries = reader->read();
        trace("TMainForm.readLog: check " + std::to_string(entries->size()) + " entries ...", 4);

        // Every entry before i has been accepted, so the list ends up with
        // opens and closes strictly alternating, starting with an open.
        // Each removal is written back to the file at once.
        bool isOpen = false;
        int32_t i = 0;
        // Traces the entry at index as corrupt, removes it and writes the
        // list back to the log file.
        const auto repair = [&](const char* kind, int32_t index) {
            const TDebugEntry* corrupt = entries->entry(index);
            trace("ravcount.exe: repair log: corrupt entry " + std::string(kind) + corrupt->message +
                      "' @" + platform::dateTimeToString(corrupt->time) + " #" +
                      std::to_string(index),
                  0);
            entries->deleteAt(index);
            entries->store(reader->fileName);
        };
        while (i < entries->size()) {
            TDebugEntry* previous = i > 0 ? entries->entry(i - 1) : nullptr;
            TDebugEntry* current = entries->entry(i);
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
                collection->addEntry(*current, previous);
                ++i;
            } else {
                // No blank after the colon here, unlike the other two.
                repair("(not connection log):'", i);
            }
        }
        return collection;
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
        const std::unique_ptr<TIntervalsCollection> collection = readLog();
        // One line per line of the report; the empty separator lines go.
        TStringCollection lines(collection->toString());
        lines.addEmpty();
        lines.add("time: " + platform::dateTimeToString(platform::now()) + ".");
        view_.clearMemo();
        for (int32_t i = 0; i < lines.size(); ++i)
            view_.appendMemoLine(lines.get(i));
        return true;
    } catch (const std::exception& e) {
        if (timeCheckChannel)
            timeCheckChannel->error(&e, "TMainForm.calculateActionExecute: ",
                                    dialogWriter, 2);
        else
            view_.showError(platform::wrapMessage("TMainForm.calculateActionExecute: ", e));
    } catch (...) {
        if (timeCheckChannel)
            timeCheckChannel->error(nullptr, "TMainForm.calculateActionExecute: ",
                                    dialogWriter, 2);
    }
    return false;
}
