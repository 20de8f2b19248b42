#include "ui/CostChart.h"

#include "tests/ui/QtTestApplication.h"

#include <QChart>
#include <QValueAxis>

#include <gtest/gtest.h>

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

} // namespace
