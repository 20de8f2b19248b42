#include "platform/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace platform {

namespace {

DialogHook& currentHook()
{
    static DialogHook hook;
    return hook;
}

void writeToStandardError(DialogKind kind, const std::string& text)
{
    std::fprintf(stderr, "%s dialog: ", dialogKindName(kind));
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Whether a message box could be seen and closed by someone. Only a widget
// application can show one; a core application, none at all, or a platform
// that draws into memory (as tests and servers run) means there is no
// screen, and a modal box there would wait forever.
bool canShowMessageBox()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

} // namespace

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
    if (!canShowMessageBox()) {
        writeToStandardError(kind, text);
        return;
    }
    const QString message = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    const QString title = QApplication::applicationName();
    if (kind == DialogKind::Error)
        QMessageBox::critical(nullptr, title, message, QMessageBox::Ok);
    else
        QMessageBox::information(nullptr, title, message, QMessageBox::Ok);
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

DialogCapture::DialogCapture()
{
    previous_ = setDialogHook(
        [this](DialogKind kind, const std::string& text) { shown_.push_back({kind, text}); });
}

DialogCapture::~DialogCapture()
{
    setDialogHook(std::move(previous_));
}

} // namespace platform
