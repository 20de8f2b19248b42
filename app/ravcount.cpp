// ravcount: the desktop program. It shows the main window on the connection
// logs configured for the channel "net-log" in "debug.properties" beside the
// executable, and prices them by the tariff files in the working directory
// and the default tariff "ravcount.properties" beside the executable.
#include "calc/TimeCheck.h"
#include "ui/TMainWindow.h"

#include "basis/BasisModule.h"
#include "debug/TChannelPool.h"
#include "mail/MailModule.h"
#include "platform/CommandLine.h"
#include "platform/MessageBoxes.h"
#include "platform/Signals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const platform::ProgramText programText = {
    "ravcount",
    "usage: ravcount [Qt options]\n",
    "Opens the main window on the connection logs that debug.properties beside\n"
    "the program names for the channel net-log. Pick a log and a date range and\n"
    "press OK to see the report; the report area's context menu shows the\n"
    "connections, the summaries and the chart, and exports them. Account\n"
    "tariffs are read from the working directory, the default tariff from\n"
    "ravcount.properties beside the program.\n"
    "\n"
    "Without a display, ravreport LOGFILE FROM TO prints the same report.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are passed on.\n",
    RAVELIN_VERSION,
};

// While the application object is being made, a fatal message means that
// no window system could be reached (no display, or one out of reach): the
// program ends with one line that says what to do instead, rather than
// with Qt's advice to reinstall and an abort.
bool startingWindowSystem = false;
QtMessageHandler qtHandler = nullptr;

void windowSystemMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && startingWindowSystem) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr,
                     "ravcount: no usable display to open the window on (DISPLAY=%s WAYLAND_DISPLAY=%s); "
                     "ravreport LOGFILE FROM TO prints the same report without one\n",
                     display ? display : "", wayland ? wayland : "");
        std::fflush(stderr);
        std::_Exit(1);
    }
    qtHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // --help and --version before Qt, which needs a display for anything.
    // The other options are Qt's, which the application object takes.
    for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "--version") {
            int status = -1;
            char* answer[] = {argv[0], argv[i], nullptr};
            platform::readCommandLine(2, answer, programText, status);
            return status;
        }
    }
    qtHandler = qInstallMessageHandler(windowSystemMessages);
    startingWindowSystem = true;
    QApplication application(argc, argv);
    startingWindowSystem = false;
    // What is left once Qt has taken its options is not for ravcount.
    if (argc > 1)
        return platform::usageError(programText, "unknown argument '" + std::string(argv[1]) + "'");
    platform::ignoreBrokenPipes();
    platform::startMessageBoxes();
    // Module start-up, in this order: the classes, the logging module, the
    // mail module, the calculation module (which takes its channel
    // "time-check").
    startBasisModule();
    startDebugModule();
    startMailModule();
    startCalcModule();
    int status = 0;
    {
        // Closing the window ends the loop; destroying it releases the
        // channels and the process-wide writers.
        TMainWindow window;
        window.show();
        status = QApplication::exec();
        // The window is closed: its error mails get a few seconds to go
        // out before it is destroyed with the channels.
        sendQueuedMails("ravcount", 5000);
    }
    stopCalcModule();
    stopDebugModule();
    return status;
}
