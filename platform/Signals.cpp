/*
 * Sets SIGPIPE to be ignored for the whole process.
 */
#include "platform/Signals.h"

#include <csignal>

namespace platform {

void ignoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
