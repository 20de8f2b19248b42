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

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ravchart DATAFILE PNGFILE\n");
        return 2;
    }
    QApplication application(argc, argv);
    QFile data(QString::fromLocal8Bit(argv[1]));
    if (!data.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ravchart: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray text = data.readAll();
    const QByteArray png = ui::costChartPng(calc::parseChartData(std::string_view(text.constData(),
                                                                                  static_cast<size_t>(text.size()))));
    QFile image(QString::fromLocal8Bit(argv[2]));
    if (png.isEmpty() || !image.open(QIODevice::WriteOnly) || image.write(png) != png.size() ||
        !image.flush()) {
        std::fprintf(stderr, "ravchart: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
