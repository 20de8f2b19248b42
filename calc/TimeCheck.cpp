#include "calc/TimeCheck.h"

#include "debug/TChannelPool.h"

TChannel* timeCheckChannel = nullptr;

void startCalcModule()
{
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
