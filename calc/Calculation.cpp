/*
 * Runs the connection-log calculation for a request and packages its output. calculate wraps the
 * request's onConnection so that it also fills records, summaries and totals, calls priceLog, then
 * adds the report lines and each tariff's currency. compareTariffFiles repeats calculate once per
 * tariff file, reportPage and reportLines turn a run into report form, and reportRunFailure and
 * findLogFile serve the window.
 */
#include "calc/Calculation.h"

#include "calc/Budget.h"
#include "calc/TIntervals.h"
#include "calc/TIntervalsCollection.h"
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TProperties.h"
#include "basis/TStringCollection.h"
#include "basis/TStringtable.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "platform/Exception.h"
#include "platform/Text.h"

#include <filesystem>

namespace calc {

namespace {

std::string currencyOf(const TIntervals& tariff)
{
    // A tariff without properties counts as EUR, the same default as a missing currency key.
    return tariff.properties ? tariff.properties->getProperty("currency", "EUR") : "EUR";
}

} // namespace

RunResult calculate(const RunRequest& request)
{
    RunResult result;
    ConnectionSummary days(SummaryPeriod::day);
    ConnectionSummary months(SummaryPeriod::month);
    RunRequest run = request;
    // Without any of these, the request's own onConnection, possibly empty, is passed on
    // unchanged.
    if (request.onConnection || request.keepRecords || request.keepSummaries || request.keepTotals)
        run.onConnection = [&](const TConnectionDetail& detail) {
        if (request.onConnection)
            request.onConnection(detail);
        if (request.keepRecords)
            result.records.push_back(detail);
        if (request.keepSummaries) {
            days.add(detail);
            months.add(detail);
        }
        if (request.keepTotals)
            result.totals.add(detail);
    };
    std::unique_ptr<TIntervalsCollection> tariffs;
    try {
        tariffs = priceLog(run);
    } catch (const std::exception& e) {
        // Every failure of priceLog is rethrown as IOException with this prefix, so callers catch
        // one type.
        throw IOException(platform::wrapMessage("TMainForm.readLog: ", e));
    }
    result.reportLines = reportLines(*tariffs);
    if (request.keepSummaries) {
        result.days = days.rows();
        result.months = months.rows();
    }
    // The default tariff is listed even when it priced no connection; the other tariffs follow
    // under the names their files give in the records.
    result.currencies[tariffName(tariffs->defaultTariff->fileName)] = currencyOf(*tariffs->defaultTariff);
    const std::unique_ptr<TArrayList> values = tariffs->tariffs->values();
    for (int32_t i = 0; i < values->size(); ++i)
        if (const auto* tariff = dynamic_cast<const TIntervals*>(values->get(i)))
            result.currencies[tariffName(tariff->fileName)] = currencyOf(*tariff);
    return result;
}

std::vector<AccountComparison> compareTariffFiles(const RunRequest& request, const RunResult& own,
                                                  const std::vector<std::string>& files)
{
    std::vector<ComparedRun> runs;
    for (const std::string& file : files) {
        RunRequest each;
        each.logFile = request.logFile;
        each.from = request.from;
        each.to = request.to;
        each.tariffForAll = file;
        each.storeRepairs = false;
        each.keepTotals = true;
        const RunResult result = calculate(each);
        ComparedRun run;
        run.tariff = file;
        const auto currency = result.currencies.find(tariffName(file));
        // When the run lists no currency under the file's name, the file is read again for its
        // currency key.
        run.currency = currency != result.currencies.end() ? currency->second
                                                           : TProperties(file).getProperty("currency", "EUR");
        run.totals = result.totals;
        runs.push_back(std::move(run));
    }
    return compareTariffs(own.totals, own.currencies, runs);
}

HtmlReport reportPage(const RunResult& run, const std::string& logFile, TDateTime from, TDateTime to)
{
    HtmlReport page;
    page.title = "Ravelin: " + logFile + ", " + dateText(from) + " to " + dateText(to);
    page.reportLines = run.reportLines;
    // page keeps a pointer to run.records, so run must outlive page.
    page.details = &run.records;
    page.days = run.days;
    page.months = run.months;
    return page;
}

std::vector<std::string> reportLines(const TIntervalsCollection& tariffs)
{
    // One line per line of the report; the empty separator lines go.
    TStringCollection lines(tariffs.toString());
    lines.addEmpty();
    lines.add("time: " + platform::dateTimeToString(platform::now()) + ".");
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(lines.size()));
    for (int32_t i = 0; i < lines.size(); ++i)
        result.push_back(lines.get(i));
    return result;
}

void reportRunFailure(const std::exception* failure, const std::function<void(const std::string&)>& showError)
{
    const char* const prefix = "TMainForm.calculateActionExecute: ";
    // With the channel, the failure goes to it at level 2 through dialogWriter; without it,
    // showError is called only for a non-null failure.
    if (timeCheckChannel)
        timeCheckChannel->error(failure, prefix, dialogWriter, 2);
    else if (failure)
        showError(platform::wrapMessage(prefix, *failure));
}

int findLogFile(const std::vector<std::string>& names, const std::string& fileName)
{
    // A file that exists is matched only as itself: on a file system that
    // tells letter case apart, "Connections.log" may be another log.
    std::error_code error;
    const bool exists = std::filesystem::exists(fileName, error);
    int found = -1;
    for (size_t i = 0; i < names.size(); ++i) {
        // Names "a.log" and "A.LOG" with a missing "a.log" both match case-insensitively, and the
        // later one, index 1, wins.
        if (exists ? names[i] == fileName : platform::upperCase(names[i]) == platform::upperCase(fileName))
            found = static_cast<int>(i);
    }
    // An existing file with no exact match falls through to the search for another name of the
    // same file.
    if (found >= 0 || !exists)
        return found;
    for (size_t i = 0; i < names.size(); ++i) {
        // Failures of equivalent, such as a name that does not exist, go to error and count as no
        // match.
        if (std::filesystem::equivalent(names[i], fileName, error))
            found = static_cast<int>(i);
    }
    return found;
}

} // namespace calc
