#pragma once

namespace platform {

// Sets the process to ignore SIGPIPE. A reader that goes away (a report
// piped into head, a closed terminal) must not kill the program on its
// next line of output: the write fails with EPIPE instead, which the
// writers report or pass over. Each program calls it at the top of main;
// the disposition is the process's, so no library sets it behind the
// program's back.
void ignoreBrokenPipes();

} // namespace platform
