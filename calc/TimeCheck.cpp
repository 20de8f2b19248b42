/*
 * Holds the calculation module's process-wide state: the "time-check" channel pointer and the
 * default tariff's file, which startCalcModule sets and stopCalcModule clears, and the directory
 * that account tariff files are looked up in.
 */
#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "debug/TChannelPool.h"

TChannel* timeCheckChannel = nullptr;

namespace {

std::string& defaultTariff()
{
    // A function-local static, so the string is built on first use and not during static
    // initialisation, whatever order other translation units start in.
    static std::string file;
    return file;
}

std::string& accountTariffDirectory()
{
    static std::string directory;
    return directory;
}

} // namespace

void startCalcModule(const std::string& defaultTariffFile)
{
    // Without the logging module a failed run would report to no dialog
    // writer, and the user would see nothing at all.
    if (!debugModuleStarted())
        throw IllegalStateException(
            "startCalcModule: The logging module is not started (startDebugModule).");
    defaultTariff() = defaultTariffFile;
    timeCheckChannel = TChannelPool::getChannel("time-check");
}

void stopCalcModule() noexcept
{
    timeCheckChannel = nullptr;
    defaultTariff().clear();
}

const std::string& defaultTariffFile() noexcept
{
    return defaultTariff();
}

void setAccountTariffDirectory(const std::string& directory)
{
    accountTariffDirectory() = directory;
}

std::string accountTariffFile(const std::string& accountName)
{
    const std::string& directory = accountTariffDirectory();
    if (directory.empty())
        return accountName + ".properties";
    // Adds a separator only when the directory lacks one: for account "dialup", both "tariffs" and
    // "tariffs/" give "tariffs/dialup.properties".
    return directory + (directory.back() == '/' ? "" : "/") + accountName + ".properties";
}

bool timeCheckTraces(int32_t level) noexcept
{
    return timeCheckChannel != nullptr && level <= timeCheckChannel->traceLevel;
}
