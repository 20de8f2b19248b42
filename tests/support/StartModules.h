#pragma once

// The start-ups and shut-downs of the modules a test or benchmark program
// links, made in the order of the programs' mains: the process's signal
// disposition, the classes, the logging module. The calculation module is
// left to the cases: it reads its channel's configuration, which each case
// lays out for itself.
//
// RAVELIN_MODULES says how far up the layers the program links (set by the
// build, cmake/RavelinTest.cmake): 0 the platform only, 1 the foundation
// library's core, 2 the whole foundation library, 3 the logging module,
// 4 the mail module.

#include "platform/Signals.h"

#if RAVELIN_MODULES >= 1
#include "basis/TPObject.h"
#endif
#if RAVELIN_MODULES >= 2
#include "basis/BasisModule.h"
#endif
#if RAVELIN_MODULES >= 3
#include "debug/TChannelPool.h"
#endif
#if RAVELIN_MODULES >= 4
#include "mail/MailModule.h"
#endif

namespace testsupport {

inline void startLinkedModules()
{
    platform::ignoreBrokenPipes();
#if RAVELIN_MODULES >= 2
    startBasisModule();
#elif RAVELIN_MODULES >= 1
    registerBasisClasses();
#endif
#if RAVELIN_MODULES >= 3
    startDebugModule();
#endif
#if RAVELIN_MODULES >= 4
    startMailModule();
#endif
}

inline void stopLinkedModules()
{
#if RAVELIN_MODULES >= 4
    stopMailModule();
#endif
#if RAVELIN_MODULES >= 3
    stopDebugModule();
#endif
}

} // namespace testsupport
