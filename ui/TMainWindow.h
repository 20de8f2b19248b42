#pragma once

#include "ui/TMainWindowView.h"

#include "calc/Calculation.h"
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
// (Ctrl+U), "Chart…" (Ctrl+G), "Budget…" (each account's budget in the
// billing period that contains To), "Compare tariffs…" (pick tariff files,
// see what each account would have paid under them), "Export CSV…"
// (Ctrl+E) and "Export HTML…" (Ctrl+Shift+E), enabled once a report has
// been shown.
class TMainWindow : public TMainWindowView {
public:
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override;

    TMainForm& form() { return *form_; }

    // The report area's context menu: the text's own entries, then the
    // connection entries. The caller owns it.
    QMenu* createReportMenu();
    // The connections of the report shown, in log order.
    const std::vector<TConnectionDetail>& details() const;

    // Where an export goes: the platform's file dialog (caption, filter,
    // the name it suggests), an empty name for "cancelled". Tests put their
    // own answer here. A name without an extension gets the export's.
    std::function<QString(const QString& caption, const QString& filter, const QString& suggested)>
        askSaveFileName;
    // The name an export suggests: "connections-2026-12-01-2026-12-31.csv"
    // for the range of the report shown.
    QString suggestedFileName(const char* stem, const char* extension) const;
    // The tariff files to compare: the platform's file dialog; none for
    // "cancelled".
    std::function<QStringList()> askTariffFiles;

    QAction* connectionsAction = nullptr;
    QAction* summaryAction = nullptr;
    QAction* chartAction = nullptr;
    QAction* budgetAction = nullptr;
    QAction* compareAction = nullptr;
    QAction* exportCsvAction = nullptr;
    QAction* exportHtmlAction = nullptr;

private:
    void calculate();
    void exportCsv();
    void exportHtml();
    void showBudgets();
    void compareTariffs();
    // The request of the report shown, for the runs that look at its log
    // and range again.
    calc::RunRequest shownRequest() const;
    QAction* addConnectionAction(const QString& text, const QKeySequence& shortcut,
                                 const char* name, std::function<void()> run);

    std::unique_ptr<TMainForm> form_;
    // The connection log of the report shown, its range and its days.
    std::string logFile_;
    TDateTime from_ = 0;
    TDateTime to_ = 0;
    ui::ChartRange range_;
};
