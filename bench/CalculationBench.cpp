// The whole calculation run of the main window (read the connection log,
// repair walk, pricing, report) on generated logs:
//
//   CleanRun/1000000      1,000,000 entries (500,000 connections of five
//                         accounts), nothing to repair
//   CleanRun/100000       100,000 entries, nothing to repair
//   RepairRun/100000      the same log with 1,000 corrupt entries: the
//                         walk removes them and the repaired list is
//                         stored once; compare with CleanRun/100000
//   CsvRun/1000000        CleanRun/1000000 with every connection also
//                         written as CSV to a file, as ravreport --csv=FILE
//                         does
//   RichRun/1000000       CleanRun/1000000 with the tariffs' richer keys:
//                         a holiday file (holidays as Sundays and a
//                         holiday rate), day rates that change on a date,
//                         connection fees and minimums, a first tact and
//                         pricing tact by tact; compare with
//                         CleanRun/1000000 of the same run
//
// Counters: entries per second, the log's size, the process's peak
// resident memory (ru_maxrss) after the runs, beside the file size, and
// run_peak_MB, the peak resident memory of this benchmark's runs alone
// (the kernel's high-water mark is reset before them).
#include "bench/CalculationLogs.h"
#include "calc/ConnectionExport.h"
#include "calc/HeadlessView.h"
#include "calc/TIntervals.h"
#include "calc/TMainForm.h"
#include "calc/TMainFormView.h"
#include "calc/TimeCheck.h"

#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "platform/DateTime.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The same tariffs with the richer keys: a holiday rate first, the day
// rate in two validity periods with a fee (and later a minimum too), the
// evening with a longer first tact, every tact priced by its own band.
std::string richTariff(bool tacted, const std::string& extra)
{
    using benchsupport::interval;
    return "names=feast, weekend, oldday, day, evening, night\nholidays=holidays.properties\n"
           "holidayAs=Sunday\npricing=tacts\n" +
           extra + interval("feast", "Holiday", "Holiday", "00:00", "23:59:59", tacted, "0.01") +
           interval("weekend", "Saturday", "Sunday", "00:00", "23:59:59", tacted, "0.02") +
           "oldday.validTo=2022-12-31\noldday.connectionFee=0.05\n" +
           interval("oldday", "Monday", "Friday", "08:00", "17:59:59", tacted, tacted ? "0.06" : "0.001") +
           "day.validFrom=2023-01-01\nday.connectionFee=0.04\nday.minimumCosts=0.10\n" +
           interval("day", "Monday", "Friday", "08:00", "17:59:59", tacted, tacted ? "0.05" : "0.0009") +
           "evening.firstTactDuration=120\n" +
           interval("evening", "Monday", "Friday", "18:00", "23:59:59", tacted, "0.03") +
           interval("night", "Monday", "Friday", "00:00", "07:59:59", tacted, "0.0005");
}

const char* const holidayFile =
    "names=newyear, goodfriday, eastermonday, labourday, ascension, whitmonday, unity, christmas, "
    "boxingday\n"
    "newyear.date=01-01\ngoodfriday.date=easter-2\neastermonday.date=easter+1\n"
    "labourday.date=05-01\nascension.date=easter+39\nwhitmonday.date=easter+50\n"
    "unity.date=10-03\nchristmas.date=12-25\nboxingday.date=12-26\n";

// The five tariff files of the workspace, plain or rich.
void writeTariffs(const fs::path& dir, bool rich)
{
    using benchsupport::writeText;
    if (!rich) {
        benchsupport::writeTariffs(dir, "default.properties");
        return;
    }
    const auto tariffOf = richTariff;
    writeText(dir / "holidays.properties", holidayFile);
    writeText(dir / "default.properties", tariffOf(true, ""));
    writeText(dir / "alpha.properties", tariffOf(true, "freeTime=3600\nfreeTactDuration=60\n"));
    writeText(dir / "bravo.properties", tariffOf(false, ""));
    writeText(dir / "charlie.properties", tariffOf(true, ""));
    writeText(dir / "delta.properties", tariffOf(false, "freeTime=1800\n"));
}

// A workspace in a temporary directory: configuration, tariffs and one
// master log per size; every run works on a fresh copy of its master.
class Workspace {
public:
    Workspace()
    {
        char pattern[] = "/tmp/ravelin-calc-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        benchsupport::writeText(dir_ / "debug.properties",
                  "system.debug.tracesystemout=false\nsystem.debug.errorsystemout=false\n"
                  "time-check.debug.tracelevel=0\n"
                  "net-log.debug.binary-tracefile=connections.log\n");
        writeTariffs(dir_, false);
        fs::current_path(dir_);
        startDebugModule(dir_.string() + "/");
        startCalcModule((dir_ / "default.properties").string());
    }

    ~Workspace()
    {
        stopCalcModule();
        stopDebugModule();
        std::error_code ignored;
        fs::current_path("/", ignored);
        fs::remove_all(dir_, ignored);
    }

    // The master log of `entries` entries with `corrupt` corrupt ones,
    // written straight to the file (not built in memory first, so that the
    // peak memory is the run's own).
    fs::path master(int entries, int corrupt)
    {
        const fs::path path = dir_ / ("master-" + std::to_string(entries) + "-" + std::to_string(corrupt) + ".log");
        if (fs::exists(path))
            return path;
        benchsupport::writeConnectionLog(path, entries, corrupt);
        return path;
    }

    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

Workspace& workspace()
{
    static Workspace w;
    return w;
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Resets the process's resident-memory high-water mark (VmHWM), so that
// the next reading is the peak from now on.
void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakResidentSinceReset()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

void run(benchmark::State& state, int corrupt, bool csv = false, bool rich = false)
{
    writeTariffs(workspace().dir(), rich);
    const int entries = static_cast<int>(state.range(0));
    const fs::path master = workspace().master(entries, corrupt);
    const fs::path log = workspace().dir() / "connections.log";
    HeadlessView view;
    TMainForm form(view);
    form.FormCreate();
    const std::string csvPath = (workspace().dir() / "connections.csv").string();
    resetPeakResident();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(master, log, fs::copy_options::overwrite_existing);
        view.from = platform::encodeDate(2019, 1, 1);
        view.to = platform::encodeDate(2039, 12, 31);
        view.selected = 0;
        state.ResumeTiming();
        // As ravreport --csv=FILE: the records are streamed to the file as
        // the log is priced, and the file replaces FILE at the end.
        std::unique_ptr<platform::BinaryFile> file;
        std::unique_ptr<calc::CsvWriter> writer;
        if (csv) {
            file = std::make_unique<platform::BinaryFile>(csvPath, platform::BinaryFile::Mode::Write);
            writer = std::make_unique<calc::CsvWriter>(
                [&file](const std::string& bytes) { file->write(bytes.data(), bytes.size()); });
            form.onConnection = [&writer](const TConnectionDetail& detail) { writer->add(detail); };
        }
        if (!form.calculateActionExecute())
            state.SkipWithError("the run failed");
        if (csv) {
            writer->flush();
            file->commit();
            form.onConnection = nullptr;
        }
    }
    // The richer tariffs were the ones that priced: their holiday interval
    // is in the report.
    if (rich && std::none_of(view.memo.begin(), view.memo.end(),
                             [](const std::string& line) { return line.rfind("feast\t", 0) == 0; }))
        state.SkipWithError("the richer tariffs did not price the run");
    state.counters["run_peak_MB"] = peakResidentSinceReset() / 1e6;
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["log_MB"] = static_cast<double>(fs::file_size(master)) / 1e6;
    state.counters["peak_rss_MB"] = peakResidentBytes() / 1e6;
    form.netLogChannel = nullptr;
    writeTariffs(workspace().dir(), false);
}

void CleanRun(benchmark::State& state)
{
    run(state, 0);
}

void RepairRun(benchmark::State& state)
{
    run(state, 1000);
}

void CsvRun(benchmark::State& state)
{
    run(state, 0, true);
}

void RichRun(benchmark::State& state)
{
    run(state, 0, false, true);
}

// The largest log first, so that the peak memory it reports is its own.
BENCHMARK(CleanRun)->Arg(1'000'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RepairRun)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CsvRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RichRun)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
