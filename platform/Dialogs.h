#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The two kinds of modal message dialog the system shows, each with a
// single OK button.
enum class DialogKind { Error, Information };

// "error" or "information".
const char* dialogKindName(DialogKind kind);

// Shows a modal message dialog and returns when the user has closed it.
// In a program that has started its message boxes (platform/MessageBoxes.h)
// and has a screen this is a real message box; without one (command-line
// programs, tests, the offscreen and minimal platforms) the dialog's kind
// and text go to standard error instead, as "<kind> dialog: <text>", and
// nothing blocks. When a capture hook is installed it receives the dialog
// instead of either.
void showDialog(DialogKind kind, const std::string& text);
void showErrorDialog(const std::string& text);
void showInformationDialog(const std::string& text);

// Receives every dialog instead of the screen. Installing one returns the
// hook it replaces; an empty hook restores the normal behaviour.
using DialogHook = std::function<void(DialogKind kind, const std::string& text)>;
DialogHook setDialogHook(DialogHook hook);

// How a dialog reaches the screen when no hook has taken it. The window
// system's part of the platform installs its message boxes here; empty
// (the start) means standard error. Returns the presenter it replaces.
DialogHook setDialogPresenter(DialogHook presenter);

// "<kind> dialog: <text>" and a line end on standard error: the dialog of
// a program without a screen.
void writeDialogToStandardError(DialogKind kind, const std::string& text);

// Records the dialogs shown during its life (for tests), then puts the
// previous hook back.
class DialogCapture {
public:
    struct Shown {
        DialogKind kind;
        std::string text;
    };

    DialogCapture();
    ~DialogCapture();
    DialogCapture(const DialogCapture&) = delete;
    DialogCapture& operator=(const DialogCapture&) = delete;

    const std::vector<Shown>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    std::vector<Shown> shown_;
    DialogHook previous_;
};

} // namespace platform
