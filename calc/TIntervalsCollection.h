#pragma once

#include "basis/TMappedObject.h"
#include "calc/TConnectionDetail.h"
#include "debug/LogBuffer.h"
#include "platform/DateTime.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class TDebugEntry;
class TIntervals;
class TStringtable;

// The tariffs of one calculation run: the default tariff, loaded at once,
// and each account's own tariff (the lower-case account name followed by
// ".properties", in the working directory or the one set with
// setAccountTariffDirectory), loaded when the account's first connection
// is priced. Every close whose time stamp lies in the run's range is
// priced by its account's tariff; toString gives the report.
class TIntervalsCollection : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TIntervalsCollection)

    // The range [from, to] of the run (both ends included), asked anew for
    // every close.
    using RangeSource = std::function<void(TDateTime& from, TDateTime& to)>;

    // Loads the default tariff; raises when it cannot be read.
    explicit TIntervalsCollection(RangeSource range);
    ~TIntervalsCollection() override;

    // The account name after the first "@" of a log message, without
    // surrounding blanks and control characters, in lower case. Raises
    // ParserException "TIntervalsCollection.parseName: Missing or empty
    // string seperator: '" + message + "'." when there is no "@" or nothing
    // follows it.
    std::string parseName(std::string_view message) const;
    // parseName without a collection (no tariff loaded).
    static std::string accountName(std::string_view message);
    // The account's tariff (not owned by the caller): the one already
    // loaded, else the account's file when there is one, else the default
    // tariff. The answer is kept for the rest of the run, also when the
    // account has no file: the file system is asked once per account. A
    // file that fails to load is reported on "time-check" (level 3) and the
    // default tariff stands in; the file is tried again at the account's
    // next connection.
    TIntervals* getIntervals(const std::string& accountName);
    // Opens are passed over. A close in the range is priced, from the open
    // before it (previous) to the close, by the interval that covers the
    // open. previous must be given for a close. A close whose open no
    // interval covers counts in no total; it is traced on "time-check" at
    // level 1 with the account and the moment it opened. Every priced close
    // goes to onConnection, when set.
    void addEntry(const LogEntryView& entry, const LogEntryView* previous);
    void addEntry(const TDebugEntry& entry, const TDebugEntry* previous);
    // From now on every account is priced by this tariff file instead of
    // its own, each account by a copy of its own; it is loaded at once,
    // and a file that cannot be loaded raises.
    void setTariffForAll(const std::string& fileName);
    // The report: the default tariff's block, then every account tariff's
    // block in the table's order.
    std::string toString() const override;

    // Lower-case account name to its TIntervals; owns them.
    std::unique_ptr<TStringtable> tariffs;
    std::unique_ptr<TIntervals> defaultTariff;
    // Receives the record of every close in the range, in log order; none
    // is built while it is empty.
    TConnectionSink onConnection;

private:
    RangeSource range_;
    std::string tariffForAll_;
    TConnectionDetail detail_;
    // Account name to the tariff getIntervals found for it; for an account
    // without a file also the error number its look-up failed with.
    struct Found {
        TIntervals* tariff;
        int missingError;
    };
    std::unordered_map<std::string, Found> found_;
};
