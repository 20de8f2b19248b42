#include "platform/MessageBoxes.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <memory>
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
    const std::unique_ptr<QMessageBox> box(makeMessageBox(kind, text));
    box->exec();
}

} // namespace

QMessageBox* makeMessageBox(DialogKind kind, const std::string& text)
{
    QString message = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    message.replace(QLatin1Char('\t'), QLatin1String("    "));
    auto* box = new QMessageBox(kind == DialogKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                                QStringLiteral("Ravelin"), message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void startMessageBoxes()
{
    setDialogPresenter(showMessageBox);
}

} // namespace platform
