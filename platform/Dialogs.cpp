/*
 * Sends each dialog to the first receiver that is set: the capture hook, then the presenter, then
 * standard error. Each receiver sits in a function-local static, so it exists on first use; the
 * two setters swap one in and return the old one. DialogCapture records through the hook for its
 * lifetime and restores the hook it replaced, so nested captures must end in reverse order.
 */
#include "platform/Dialogs.h"

#include <cstdio>

namespace platform {

namespace {

DialogHook& currentHook()
{
    static DialogHook hook;
    return hook;
}

DialogHook& currentPresenter()
{
    static DialogHook presenter;
    return presenter;
}

} // namespace

void writeDialogToStandardError(DialogKind kind, const std::string& text)
{
    std::fprintf(stderr, "%s dialog: ", dialogKindName(kind));
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

const char* dialogKindName(DialogKind kind)
{
    return kind == DialogKind::Error ? "error" : "information";
}

void showDialog(DialogKind kind, const std::string& text)
{
    // A copy: the hook may install another one while it runs.
    if (const DialogHook hook = currentHook()) {
        hook(kind, text);
        return;
    }
    if (const DialogHook presenter = currentPresenter()) {
        presenter(kind, text);
        return;
    }
    writeDialogToStandardError(kind, text);
}

void showErrorDialog(const std::string& text)
{
    showDialog(DialogKind::Error, text);
}

void showInformationDialog(const std::string& text)
{
    showDialog(DialogKind::Information, text);
}

DialogHook setDialogHook(DialogHook hook)
{
    DialogHook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

DialogHook setDialogPresenter(DialogHook presenter)
{
    DialogHook previous = std::move(currentPresenter());
    currentPresenter() = std::move(presenter);
    return previous;
}

DialogCapture::DialogCapture()
{
    // The lambda holds this, so records land in this object only while it lives; the destructor
    // removes the hook before shown_ is destroyed.
    previous_ = setDialogHook(
        [this](DialogKind kind, const std::string& text) { shown_.push_back({kind, text}); });
}

DialogCapture::~DialogCapture()
{
    setDialogHook(std::move(previous_));
}

} // namespace platform
