#include "platform/MessageLoop.h"

#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <mutex>
#include <set>
#include <thread>

namespace platform {

namespace {

// One Qt event type carries every private message.
const QEvent::Type messageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type quitEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam)
        : QEvent(messageEventType), message(message), wParam(wParam), lParam(lParam)
    {
    }
    const unsigned message;
    const uintptr_t wParam;
    const intptr_t lParam;
};

// The never-throwing report of a window procedure that raised: one line on
// standard output and an error dialog, as the logging framework reports
// its own failures.
void reportProcedureFailure(unsigned message, const std::string& className,
                            const std::string& text) noexcept
{
    try {
        const std::string line = "MessageLoop: the procedure of message " + std::to_string(message) +
                                 " failed: (" + className + ") " + text;
        try {
            writeStandardOutputLine(line);
        } catch (...) {
        }
        showErrorDialog(line);
    } catch (...) {
    }
}

class WindowObject : public QObject {
public:
    explicit WindowObject(HiddenWindow::Procedure procedure) : procedure_(std::move(procedure)) {}

    bool event(QEvent* e) override
    {
        if (e->type() != messageEventType)
            return QObject::event(e);
        if (!procedure_)
            return true; // the window is gone; its messages are dropped
        const auto* m = static_cast<MessageEvent*>(e);
        // The procedure may destroy the window itself. Its object then stays
        // until the outermost message for it has returned, and goes here.
        const HiddenWindow::Procedure procedure = procedure_;
        ++depth_;
        // Nothing may leave a procedure through the event loop: an
        // exception is reported here, and the loop goes on.
        try {
            procedure(m->message, m->wParam, m->lParam);
        } catch (const std::exception& e) {
            reportProcedureFailure(m->message, exceptionClassName(e), exceptionMessage(e));
        } catch (...) {
            reportProcedureFailure(m->message, "Exception", "unknown exception");
        }
        if (--depth_ == 0 && orphaned_)
            delete this;
        return true;
    }

    // Called by the window's destructor: frees the object now, or, when it
    // is inside its own procedure, once that has returned.
    void release()
    {
        if (depth_ == 0) {
            delete this;
            return;
        }
        procedure_ = nullptr;
        orphaned_ = true;
    }

private:
    HiddenWindow::Procedure procedure_;
    int depth_ = 0;
    bool orphaned_ = false;
};

// Catches the quit messages of one thread's loop.
class QuitCatcher : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != quitEventType)
            return QObject::event(e);
        quitSeen = true;
        return true;
    }
    bool quitSeen = false;
};

QuitCatcher& quitCatcher()
{
    // Lives as long as the thread; its posted events go with it.
    thread_local QuitCatcher catcher;
    return catcher;
}

} // namespace

// The object that posted messages go to, shared with the posters so that
// another thread can post safely while the window is destroyed.
class HiddenWindowTarget {
public:
    std::mutex mutex;
    WindowObject* object = nullptr;
};

bool HiddenWindow::Poster::post(unsigned message, uintptr_t wParam, intptr_t lParam) const
{
    if (!target_)
        return false;
    std::lock_guard<std::mutex> lock(target_->mutex);
    if (!target_->object)
        return false;
    QCoreApplication::postEvent(target_->object, new MessageEvent(message, wParam, lParam));
    return true;
}

HiddenWindow::HiddenWindow(Procedure procedure) : target_(std::make_shared<HiddenWindowTarget>())
{
    ensureMessageLoop();
    target_->object = new WindowObject(std::move(procedure));
}

HiddenWindow::~HiddenWindow()
{
    WindowObject* object;
    {
        std::lock_guard<std::mutex> lock(target_->mutex);
        object = target_->object;
        target_->object = nullptr;
    }
    // Deleting the object drops the messages still queued for it.
    if (object)
        object->release();
}

void HiddenWindow::post(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    Poster p;
    p.target_ = target_;
    p.post(message, wParam, lParam);
}

HiddenWindow::Poster HiddenWindow::poster() const
{
    Poster p;
    p.target_ = target_;
    return p;
}

namespace {
std::mutex classMutex;
std::set<std::string>& windowClasses()
{
    static std::set<std::string> classes;
    return classes;
}
} // namespace

bool registerWindowClass(const std::string& name)
{
    std::lock_guard<std::mutex> lock(classMutex);
    return windowClasses().insert(name).second;
}

bool isWindowClassRegistered(const std::string& name)
{
    std::lock_guard<std::mutex> lock(classMutex);
    return windowClasses().count(name) != 0;
}

void ensureMessageLoop()
{
    if (QCoreApplication::instance())
        return;
    // A program without a window (or a test) gets a core application of its
    // own. It stays for the life of the process.
    static int argc = 1;
    static char name[] = "ravelin";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

void processMessages()
{
    ensureMessageLoop();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool processThreadMessages()
{
    ensureMessageLoop();
    QuitCatcher& catcher = quitCatcher();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return catcher.quitSeen;
}

void postQuitMessage()
{
    ensureMessageLoop();
    QCoreApplication::postEvent(&quitCatcher(), new QEvent(quitEventType));
}

bool applicationTerminating()
{
    return QCoreApplication::closingDown();
}

void waitForMessages(int maxMilliseconds)
{
    ensureMessageLoop();
    // The timer only wakes the wait up; its own event is all it does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::max(0, maxMilliseconds));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace platform
