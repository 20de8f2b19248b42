#include "calc/TimeCheck.h"

#include "basis/Exceptions.h"
#include "debug/TChannelPool.h"

TChannel* timeCheckChannel = nullptr;

void startCalcModule()
{
    // Without the logging module a failed run would report to no dialog
    // writer, and the user would see nothing at all.
    if (!debugModuleStarted())
        throw IllegalStateException(
            "startCalcModule: The logging module is not started (startDebugModule).");
    timeCheckChannel = TChannelPool::getChannel("time-check");
}

void stopCalcModule() noexcept
{
    timeCheckChannel = nullptr;
}

bool timeCheckTraces(int32_t level) noexcept
{
    return timeCheckChannel != nullptr && level <= timeCheckChannel->traceLevel;
}
