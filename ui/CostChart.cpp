#include "ui/CostChart.h"

#include "calc/Amount.h"

#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QDate>
#include <QGraphicsScene>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace ui {

namespace {

// "YYYY-MM-DD" as a date; invalid for any other text.
QDate isoDate(const std::string& text)
{
    return QDate::fromString(QString::fromStdString(text), Qt::ISODate);
}

// The places along the axis: each day from first to last ("2026-12-07"),
// or each month ("2026-12") when the range is long.
std::vector<std::string> calendar(QDate first, QDate last, bool byMonth)
{
    std::vector<std::string> places;
    if (byMonth) {
        for (QDate month(first.year(), first.month(), 1); month <= last; month = month.addMonths(1))
            places.push_back(month.toString(QStringLiteral("yyyy-MM")).toStdString());
    } else {
        for (QDate day = first; day <= last; day = day.addDays(1))
            places.push_back(day.toString(Qt::ISODate).toStdString());
    }
    return places;
}

// The label of a place: "7 Dec" for a day, "Dec 2026" for a month, in
// English whatever the locale (as the rest of the chart).
QString placeLabel(const std::string& place, bool byMonth)
{
    const QLocale english(QLocale::English);
    if (byMonth)
        return english.toString(QDate::fromString(QString::fromStdString(place), QStringLiteral("yyyy-MM")),
                                QStringLiteral("MMM yyyy"));
    return english.toString(isoDate(place), QStringLiteral("d MMM"));
}

// How many labels fit along the axis of a chart of the usual width (the
// dialog's, the page's): labels are spaced by whole steps beyond that.
constexpr int dayLabels = 12;
constexpr int monthLabels = 10;

} // namespace

namespace {

// Colours that tell apart on screen and in print.
const QRgb palette[] = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b, 0xe377c2,
                        0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0xad494a, 0x637939, 0xce6dbd};
constexpr size_t paletteSize = sizeof palette / sizeof palette[0];

// The account's place in the palette: a hash of its name (FNV-1a).
size_t paletteIndex(const std::string& account)
{
    uint32_t hash = 2166136261u;
    for (const char c : account) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash % paletteSize;
}

} // namespace

QColor accountColour(const std::string& account)
{
    return QColor(palette[paletteIndex(account)]);
}

QChart* costChart(const std::vector<calc::SummaryRow>& dayRows, const ChartRange& range)
{
    // The range: as given, else from the first to the last day with costs.
    QDate first = isoDate(range.firstDay);
    QDate last = isoDate(range.lastDay);
    for (const calc::SummaryRow& row : dayRows) {
        const QDate day = isoDate(row.period);
        if (!day.isValid())
            continue;
        if (range.firstDay.empty() && (!first.isValid() || day < first))
            first = day;
        if (range.lastDay.empty() && (!last.isValid() || day > last))
            last = day;
    }
    const bool dated = first.isValid() && last.isValid() && first <= last;
    const bool byMonth = dated && first.daysTo(last) + 1 > longestDailyChart;
    const std::vector<std::string> places = dated ? calendar(first, last, byMonth) : std::vector<std::string>();
    std::map<std::string, size_t> placeIndex;
    for (size_t i = 0; i < places.size(); ++i)
        placeIndex[places[i]] = i;

    // Accounts in name order, a place without costs of an account at 0.
    std::map<std::string, std::vector<double>> costs; // account -> cost per place
    std::vector<double> totals(places.size());
    for (const calc::SummaryRow& row : dayRows) {
        const auto found = placeIndex.find(byMonth ? row.period.substr(0, 7) : row.period);
        if (found == placeIndex.end())
            continue;
        std::vector<double>& byPlace = costs[row.account];
        byPlace.resize(places.size());
        byPlace[found->second] += row.cost;
        totals[found->second] += row.cost;
    }
    const double highest = totals.empty() ? 0.0 : *std::max_element(totals.begin(), totals.end());
    auto* series = new QStackedBarSeries;
    std::vector<bool> taken(paletteSize);
    size_t accounts = 0;
    for (const auto& [account, byPlace] : costs) {
        auto* set = new QBarSet(QString::fromStdString(calc::utf8Text(account)));
        for (const double cost : byPlace)
            *set << cost;
        // The account's own colour; where two accounts of the chart share
        // one, the later in name order takes the next free one.
        size_t index = paletteIndex(account);
        while (accounts < paletteSize && taken[index])
            index = (index + 1) % paletteSize;
        taken[index] = true;
        ++accounts;
        const QColor colour(palette[index]);
        set->setColor(colour);
        set->setBorderColor(colour.darker(130));
        series->append(set);
    }
    auto* chart = new QChart;
    chart->setTitle(byMonth ? QStringLiteral("Costs per month") : QStringLiteral("Costs per day"));
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->addSeries(series);

    // A calendar axis: place i at i, labelled at every step-th place.
    auto* calendarAxis = new QCategoryAxis;
    calendarAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int count = static_cast<int>(places.size());
    const int step = std::max(1, (count + (byMonth ? monthLabels : dayLabels) - 1) /
                                     (byMonth ? monthLabels : dayLabels));
    for (int i = 0; i < count; i += step)
        calendarAxis->append(placeLabel(places[static_cast<size_t>(i)], byMonth), i);
    calendarAxis->setRange(-0.5, std::max(0, count - 1) + 0.5);
    if (dated)
        calendarAxis->setTitleText(first.toString(Qt::ISODate) + QStringLiteral(" to ") +
                                   last.toString(Qt::ISODate));
    chart->addAxis(calendarAxis, Qt::AlignBottom);
    series->attachAxis(calendarAxis);
    auto* costAxis = new QValueAxis;
    costAxis->setTitleText(QString::fromStdString(calc::currency()));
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

QByteArray costChartPng(const std::vector<calc::SummaryRow>& dayRows, const ChartRange& range, QSize size)
{
    // The scene owns the chart and frees it with itself.
    QGraphicsScene scene;
    QChart* chart = costChart(dayRows, range);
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
