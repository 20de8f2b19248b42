#pragma once

#include "platform/Dialogs.h"

#include <string>

class QMessageBox;

namespace platform {

// The window system's side of the dialogs: from this call on, a dialog of
// platform/Dialogs.h is a modal Qt message box with one OK button whenever
// the program has a QApplication on a screen that someone can see, and a
// line on standard error otherwise. Only the programs with a window call
// it; the command-line programs keep to standard error and load no window
// system at all. Calling it again is harmless.
void startMessageBoxes();

// The box a dialog is shown in, made but not shown (the caller owns it):
// titled "Ravelin", as the main window is, with its text as a box can wrap
// it: line ends as "\n" and tabs (log entries indent with them) as blanks.
QMessageBox* makeMessageBox(DialogKind kind, const std::string& text);

} // namespace platform
