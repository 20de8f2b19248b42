#include "ui/CostChart.h"
#include "ui/ConnectionDialogs.h"

#include "tests/ui/QtTestApplication.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    messages.push_back(text.toStdString());
}

// A month of free connections, or none at all, is drawn with a cost axis
// that has a scale, without a word from Qt.
TEST(CostChartTest, DaysThatCostNothingGetAnAxisWithAScale)
{
    const std::vector<std::vector<calc::SummaryRow>> cases = {
        {{"acct", "2026-12-07", 1, 61, 0}, {"guest", "2026-12-08", 1, 30, 0}},
        {},
    };
    for (const auto& rows : cases) {
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        const std::unique_ptr<QChart> chart(ui::costChart(rows));
        const QByteArray png = ui::costChartPng(rows);
        qInstallMessageHandler(previous);
        EXPECT_EQ(messages, std::vector<std::string>{}) << rows.size() << " rows";
        const auto axes = chart->axes(Qt::Vertical);
        ASSERT_EQ(axes.size(), 1);
        const auto* costs = qobject_cast<const QValueAxis*>(axes.first());
        ASSERT_NE(costs, nullptr);
        EXPECT_EQ(costs->min(), 0.0);
        EXPECT_EQ(costs->max(), 1.0);
        EXPECT_FALSE(png.isEmpty());
    }
}

TConnectionDetail charged(const std::string& account, int year, int month, int day, double cost)
{
    TConnectionDetail d;
    d.begin(account, account + ".properties", platform::encodeDate(year, month, day) + 0.5,
            platform::encodeDate(year, month, day) + 0.51, 864);
    d.outcome = TConnectionDetail::Outcome::charged;
    d.cost = cost;
    return d;
}

// The chart as the window's dialog shows it, at the dialog's own size.
struct ShownChart {
    std::unique_ptr<QDialog> dialog;
    QChart* chart = nullptr;
};

ShownChart showChart(const std::vector<TConnectionDetail>& details, const ui::ChartRange& range)
{
    ShownChart shown;
    shown.dialog.reset(ui::chartDialog(nullptr, details, range));
    shown.dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    shown.dialog->show();
    QApplication::processEvents();
    auto* view = shown.dialog->findChild<QChartView*>(QStringLiteral("chartView"));
    shown.chart = view ? view->chart() : nullptr;
    return shown;
}

// Every label along both axes shows whole at the dialog's size: a month by
// day, a range of two months by day, a year by month.
TEST(CostChartTest, LabelsShowWholeAtTheDialogsSize)
{
    const struct {
        const char* what;
        ui::ChartRange range;
        int places;
        const char* firstLabel;
    } rows[] = {
        {"a month", {"2026-12-01", "2026-12-31"}, 31, "1 Dec"},
        {"two months", {"2026-11-01", "2026-12-31"}, 61, "1 Nov"},
        {"a year", {"2026-01-01", "2026-12-31"}, 12, "Jan 2026"},
        {"three years", {"2024-01-01", "2026-12-31"}, 36, "Jan 2024"},
    };
    const std::vector<TConnectionDetail> details = {charged("dialup", 2026, 12, 7, 1.25),
                                                    charged("mobile", 2026, 12, 9, 0.5),
                                                    charged("dialup", 2026, 12, 24, 3)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ShownChart shown = showChart(details, row.range);
        ASSERT_NE(shown.chart, nullptr);
        auto* calendar = qobject_cast<QCategoryAxis*>(shown.chart->axes(Qt::Horizontal).value(0));
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->categoriesLabels().value(0), QString::fromLatin1(row.firstLabel));
        for (QAbstractAxis* axis : shown.chart->axes())
            EXPECT_FALSE(axis->labelsTruncated()) << axis->titleText().toStdString();
        // Days (or months) without costs keep their place on the axis.
        const auto* bars = qobject_cast<QStackedBarSeries*>(shown.chart->series().value(0));
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars->barSets().size(), 2);
        EXPECT_EQ(bars->barSets()[0]->count(), row.places);
    }

    // The measure tells: a label per day, rotated, as the chart had them,
    // does not fit.
    const ShownChart shown = showChart(details, {"2026-12-01", "2026-12-31"});
    auto* old = new QBarCategoryAxis;
    for (int day = 1; day <= 31; ++day)
        old->append(QStringLiteral("2026-12-%1").arg(day, 2, 10, QLatin1Char('0')));
    old->setLabelsAngle(-90);
    QAbstractAxis* calendar = shown.chart->axes(Qt::Horizontal).value(0);
    shown.chart->removeAxis(calendar);
    shown.chart->addAxis(old, Qt::AlignBottom);
    shown.chart->series().value(0)->attachAxis(old);
    delete calendar;
    QApplication::processEvents();
    EXPECT_TRUE(old->labelsTruncated());
}

// An account has the same colour in every chart, whatever other accounts
// the chart shows; two accounts of one chart never share one.
TEST(CostChartTest, AnAccountKeepsItsColour)
{
    const auto colours = [](const std::vector<calc::SummaryRow>& rows) {
        const std::unique_ptr<QChart> chart(ui::costChart(rows));
        std::map<std::string, QColor> byAccount;
        for (QBarSet* set : qobject_cast<QStackedBarSeries*>(chart->series().value(0))->barSets())
            byAccount[set->label().toStdString()] = set->color();
        return byAccount;
    };
    const auto alone = colours({{"dialup", "2026-12-07", 1, 60, 1}});
    const auto together = colours({{"dialup", "2026-12-07", 1, 60, 1}, {"mobile", "2026-12-08", 1, 60, 2},
                                   {"guest", "2026-12-08", 1, 60, 2}});
    ASSERT_EQ(together.size(), 3u);
    EXPECT_EQ(alone.at("dialup"), together.at("dialup"));
    EXPECT_EQ(alone.at("dialup"), ui::accountColour("dialup"));
    EXPECT_NE(together.at("mobile"), together.at("guest"));
    EXPECT_NE(together.at("dialup"), together.at("mobile"));
    EXPECT_NE(together.at("dialup"), together.at("guest"));
}

} // namespace
