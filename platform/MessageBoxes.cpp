#include "platform/MessageBoxes.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <string>

namespace platform {

namespace {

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

void showMessageBox(DialogKind kind, const std::string& text)
{
    if (!canShowMessageBox()) {
        writeDialogToStandardError(kind, text);
        return;
    }
    const QString message = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    const QString title = QApplication::applicationName();
    if (kind == DialogKind::Error)
        QMessageBox::critical(nullptr, title, message, QMessageBox::Ok);
    else
        QMessageBox::information(nullptr, title, message, QMessageBox::Ok);
}

} // namespace

void startMessageBoxes()
{
    setDialogPresenter(showMessageBox);
}

} // namespace platform
