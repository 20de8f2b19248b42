#pragma once

#include "ui/TMainWindowView.h"

#include "calc/TConnectionDetail.h"
#include "ui/CostChart.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class TMainForm;

// The main window: the widgets of TMainWindowView with the window logic
// (TMainForm) bound to them. Creating it runs the logic's start-up
// (FormCreate); "OK" runs calculateActionExecute; destroying it runs
// FormDestroy, which releases the process-wide debug objects.
//
// Beside the fixed layout it keeps the connections of the last report
// shown and offers them through the report area's context menu and the
// window's keyboard shortcuts: "Connections…" (Ctrl+L), "Summary…"
// (Ctrl+U), "Chart…" (Ctrl+G), "Export CSV…" (Ctrl+E) and "Export HTML…"
// (Ctrl+Shift+E), enabled once a report has been shown.
class TMainWindow : public TMainWindowView {
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    TMainForm& form() { return *form_; }

    // The report area's context menu: the text's own entries, then the
    // connection entries. The caller owns it.
    QMenu* createReportMenu();
    // The connections of the report shown, in log order.
    const std::vector<TConnectionDetail>& details() const { return details_; }

    // The report's lines are kept as given, for the HTML page.
    void clearMemo() override;
    void appendMemoLine(const std::string& line) override;

    // Where an export goes: the platform's file dialog (caption, filter,
    // the name it suggests), an empty name for "cancelled". Tests put their
    // own answer here. A name without an extension gets the export's.
    std::function<QString(const QString& caption, const QString& filter, const QString& suggested)>
        askSaveFileName;
    // The name an export suggests: "connections-2026-12-01-2026-12-31.csv"
    // for the range of the report shown.
    QString suggestedFileName(const char* stem, const char* extension) const;

    QAction* connectionsAction = nullptr;
    QAction* summaryAction = nullptr;
    QAction* chartAction = nullptr;
    QAction* exportCsvAction = nullptr;
    QAction* exportHtmlAction = nullptr;

private:
    void calculate();
    void exportCsv();
    void exportHtml();
    QAction* addConnectionAction(const QString& text, const QKeySequence& shortcut,
                                 const char* name, std::function<void()> run);

    std::unique_ptr<TMainForm> form_;
    std::vector<TConnectionDetail> details_;
    // The records of the run in progress; they replace details_ only when
    // it shows its report.
    std::vector<TConnectionDetail> pending_;
    std::vector<std::string> reportLines_;
    std::string title_;
    // The connection log of the report shown, and its days.
    std::string logFile_;
    ui::ChartRange range_;
};
