#pragma once

namespace platform {

// The window system's side of the dialogs: from this call on, a dialog of
// platform/Dialogs.h is a modal Qt message box with one OK button whenever
// the program has a QApplication on a screen that someone can see, and a
// line on standard error otherwise. Only the programs with a window call
// it; the command-line programs keep to standard error and load no window
// system at all. Calling it again is harmless.
void startMessageBoxes();

} // namespace platform
