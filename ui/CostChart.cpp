#include "ui/CostChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace ui {

QChart* costChart(const std::vector<calc::SummaryRow>& dayRows)
{
    // Days along the axis in calendar order (their ISO text sorts so),
    // accounts in name order, a day without costs of an account at 0.
    std::set<std::string> days;
    std::map<std::string, std::map<std::string, double>> costs; // account -> day -> cost
    std::map<std::string, double> dayTotals;
    for (const calc::SummaryRow& row : dayRows) {
        days.insert(row.period);
        costs[row.account][row.period] += row.cost;
        dayTotals[row.period] += row.cost;
    }
    double highest = 0;
    for (const auto& [day, total] : dayTotals)
        highest = std::max(highest, total);
    auto* series = new QStackedBarSeries;
    for (const auto& [account, byDay] : costs) {
        auto* set = new QBarSet(QString::fromStdString(calc::utf8Text(account)));
        for (const std::string& day : days) {
            const auto found = byDay.find(day);
            *set << (found == byDay.end() ? 0.0 : found->second);
        }
        series->append(set);
    }
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Costs per day"));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->addSeries(series);
    auto* dayAxis = new QBarCategoryAxis;
    for (const std::string& day : days)
        dayAxis->append(QString::fromStdString(day));
    dayAxis->setLabelsAngle(-90);
    chart->addAxis(dayAxis, Qt::AlignBottom);
    series->attachAxis(dayAxis);
    auto* costAxis = new QValueAxis;
    costAxis->setTitleText(QStringLiteral("EUR"));
    costAxis->setLabelFormat(QStringLiteral("%.2f"));
    chart->addAxis(costAxis, Qt::AlignLeft);
    series->attachAxis(costAxis);
    // Nothing to scale when no day cost anything (free time, no
    // connections): the axis then shows 0 to 1 instead of a range of
    // nothing, which has no scale.
    if (highest > 0) {
        costAxis->setMin(0);
        costAxis->applyNiceNumbers();
    } else {
        costAxis->setRange(0, 1);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

QByteArray costChartPng(const std::vector<calc::SummaryRow>& dayRows, QSize size)
{
    // The scene owns the chart and frees it with itself.
    QGraphicsScene scene;
    QChart* chart = costChart(dayRows);
    scene.addItem(chart);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    chart->setGeometry(area);
    scene.setSceneRect(area);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace ui
