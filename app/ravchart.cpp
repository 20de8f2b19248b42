// ravchart DATAFILE PNGFILE: draws the cost chart of ravreport's HTML page.
// DATAFILE holds the costs per day and account, one line each,
// "YYYY-MM-DD" TAB account TAB cost; the chart goes to PNGFILE as a PNG
// image. ravreport runs it on Qt's offscreen platform, so no display is
// needed; it is a program of its own because drawing needs Qt's GUI
// libraries, which ravreport does not load.
//
// Exit status: 0 with the image written, 1 when reading or writing failed,
// 2 for bad arguments.
#include "ui/CostChart.h"

#include "platform/CommandLine.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const platform::ProgramText programText = {
    "ravchart",
    "usage: ravchart DATAFILE PNGFILE [FROM TO]\n",
    "Draws the cost chart of ravreport's HTML page into the PNG image PNGFILE.\n"
    "DATAFILE holds the costs per day and account, one line each:\n"
    "YYYY-MM-DD, a tab, the account, a tab, the cost. The chart spans the days\n"
    "FROM to TO (YYYY-MM-DD), by default those with costs. ravreport runs it on\n"
    "Qt's offscreen platform, so no display is needed.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 with the image written, 1 when reading or writing failed, 2\n"
    "for bad arguments.\n",
    RAVELIN_VERSION,
};

} // namespace

int main(int argc, char** argv)
{
    int status = -1;
    const std::vector<std::string> operands = platform::readCommandLine(argc, argv, programText, status);
    if (status >= 0)
        return status;
    if (operands.size() != 2 && operands.size() != 4)
        return platform::usageError(programText);
    ui::ChartRange range;
    if (operands.size() == 4)
        range = {operands[2], operands[3]};
    QApplication application(argc, argv);
    QFile data(QString::fromLocal8Bit(operands[0].c_str()));
    if (!data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ravchart: cannot read %s\n", operands[0].c_str());
        return 1;
    }
    const QByteArray text = data.readAll();
    const QByteArray png = ui::costChartPng(calc::parseChartData(std::string_view(text.constData(),
                                                                                  static_cast<size_t>(text.size()))),
                                              range);
    QFile image(QString::fromLocal8Bit(operands[1].c_str()));
    if (png.isEmpty() || !image.open(QIODevice::WriteOnly) || image.write(png) != png.size() ||
        !image.flush()) {
        std::fprintf(stderr, "ravchart: cannot write %s\n", operands[1].c_str());
        return 1;
    }
    return 0;
}
