// ravcount: the desktop program. It shows the main window on the connection
// logs configured for the channel "net-log" in "debug.properties" beside the
// executable, and prices them by the tariff files in the working directory
// and the default tariff "ravcount.properties" beside the executable.
#include "calc/TimeCheck.h"
#include "ui/TMainWindow.h"

#include "debug/TChannelPool.h"
#include "platform/MessageBoxes.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    platform::startMessageBoxes();
    // Module start-up: the logging module has started with the program;
    // the calculation module takes its channel "time-check".
    startDebugModule();
    startCalcModule();
    int status = 0;
    {
        // Closing the window ends the loop; destroying it releases the
        // channels and the process-wide writers.
        TMainWindow window;
        window.show();
        status = QApplication::exec();
    }
    return status;
}
