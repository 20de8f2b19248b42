// ravcount: the desktop program. It shows the main window on the connection
// logs configured for the channel "net-log" in "debug.properties" beside the
// executable, and prices them by the tariff files in the working directory
// and the default tariff "ravcount.properties" beside the executable.
#include "calc/TimeCheck.h"
#include "ui/TMainWindow.h"

#include "basis/BasisModule.h"
#include "debug/TChannelPool.h"
#include "mail/MailModule.h"
#include "platform/MessageBoxes.h"
#include "platform/Signals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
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
