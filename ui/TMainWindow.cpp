/*
 * A Qt main window that adds report and export actions to the calculation form. TMainForm performs
 * the run; after a successful calculate(), the window keeps the log file and date range and
 * enables the actions, which then read the last run's records. The actions start disabled, so
 * nothing can report on a run that has not happened. Files are chosen through the askSaveFileName
 * and askTariffFiles callable members, which the constructor sets to Qt file dialogs. Exceptions
 * from reports and exports are caught and shown with showError.
 */
#include "ui/TMainWindow.h"

#include "ui/ConnectionDialogs.h"
#include "ui/CostChart.h"

#include "basis/Exceptions.h"
#include "calc/BudgetCheck.h"
#include "calc/ConnectionExport.h"
#include "calc/TMainForm.h"
#include "platform/Exception.h"
#include "platform/Files.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

std::string localFileName(const QString& name)
{
    // File system calls take the name in the local 8-bit encoding.
    return name.toLocal8Bit().toStdString();
}

// Writes bytes to fileName under a temporary name that replaces the file
// only once all is written.
void writeFile(const std::string& fileName, const std::string& logFile,
               const std::function<void(platform::BinaryFile&)>& write)
{
    // The export would take the log's place and lose it.
    if (calc::sameFile(fileName, logFile))
        throw IllegalArgumentException("'" + fileName + "' is the connection log.");
    // An exception from write skips commit and propagates to the caller's handler.
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Write);
    write(file);
    file.commit();
}

} // namespace

TMainWindow::TMainWindow(QWidget* parent)
    : TMainWindowView(parent), form_(std::make_unique<TMainForm>(*this))
{
    QObject::connect(calculateAction, &QAction::triggered, this, [this] { calculate(); });
    // Held as callable members, so the exports and the comparison reach the file dialogs only
    // through them.
    askSaveFileName = [this](const QString& caption, const QString& filter, const QString& suggested) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };
    askTariffFiles = [this] {
        return QFileDialog::getOpenFileNames(this, QStringLiteral("Compare tariffs"), QString(),
                                             QStringLiteral("Tariff files (*.properties)"));
    };
    connectionsAction = addConnectionAction(QStringLiteral("Connections\u2026"),
                                            QKeySequence(Qt::CTRL | Qt::Key_L), "connectionsAction",
                                            [this] { ui::connectionsDialog(this, details())->show(); });
    summaryAction = addConnectionAction(QStringLiteral("Summary\u2026"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                        "summaryAction",
                                        [this] { ui::summaryDialog(this, details())->show(); });
    chartAction = addConnectionAction(QStringLiteral("Chart\u2026"), QKeySequence(Qt::CTRL | Qt::Key_G),
                                      "chartAction", [this] { ui::chartDialog(this, details(), range_)->show(); });
    budgetAction = addConnectionAction(QStringLiteral("Budget\u2026"), QKeySequence(), "budgetAction",
                                       [this] { showBudgets(); });
    compareAction = addConnectionAction(QStringLiteral("Compare tariffs\u2026"), QKeySequence(),
                                        "compareAction", [this] { compareTariffs(); });
    exportCsvAction = addConnectionAction(QStringLiteral("Export CSV\u2026"),
                                          QKeySequence(Qt::CTRL | Qt::Key_E), "exportCsvAction",
                                          [this] { exportCsv(); });
    exportHtmlAction = addConnectionAction(QStringLiteral("Export HTML\u2026"),
                                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                                           "exportHtmlAction", [this] { exportHtml(); });
    // A custom menu lets createReportMenu add the report actions under the editor's standard ones.
    // The menu is freed once exec, which blocks, returns.
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu(createReportMenu());
        menu->exec(memo->viewport()->mapToGlobal(at));
    });
    // The form starts only after all the actions exist.
    form_->FormCreate();
}

TMainWindow::~TMainWindow()
{
    form_->FormDestroy();
}

QAction* TMainWindow::addConnectionAction(const QString& text, const QKeySequence& shortcut,
                                          const char* name, std::function<void()> run)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    // Enabled only by a successful calculate().
    action->setEnabled(false);
    QObject::connect(action, &QAction::triggered, this, std::move(run));
    // A window action: its shortcut works wherever the focus is.
    addAction(action);
    return action;
}

QMenu* TMainWindow::createReportMenu()
{
    QMenu* menu = memo->createStandardContextMenu();
    menu->addSeparator();
    // These are the same action objects the window owns, so their enabled state carries over to
    // the menu.
    for (QAction* action : {connectionsAction, summaryAction, chartAction, budgetAction, compareAction})
        menu->addAction(action);
    menu->addSeparator();
    menu->addAction(exportCsvAction);
    menu->addAction(exportHtmlAction);
    return menu;
}

const std::vector<TConnectionDetail>& TMainWindow::details() const
{
    // This refers to the form's last run, so it changes when another run replaces it.
    return form_->lastRun.records;
}

void TMainWindow::calculate()
{
    // Set before every run so the form retains the records, summaries and totals that the dialogs
    // and exports read.
    form_->keepRecords = true;
    form_->keepSummaries = true;
    form_->keepTotals = true;
    if (form_->calculateActionExecute()) {
        // Captured only on success, so the reports describe the last successful run even if the
        // controls have changed since.
        logFile_ = readerAt(selectedReader());
        from_ = fromDate();
        to_ = toDate();
        // Used as the chart's range and in suggested file names.
        range_ = {calc::dateText(from_), calc::dateText(to_)};
        for (QAction* action : {connectionsAction, summaryAction, chartAction, budgetAction, compareAction,
                                exportCsvAction, exportHtmlAction})
            action->setEnabled(true);
    }
}

// This rebuilds the request of the run on show, not one from the current controls.
calc::RunRequest TMainWindow::shownRequest() const
{
    calc::RunRequest request;
    request.logFile = logFile_;
    request.from = from_;
    request.to = to_;
    return request;
}

void TMainWindow::showBudgets()
{
    try {
        std::vector<std::string> accounts;
        // The accounts are those with totals in the last run; budgets are then checked up to the
        // run's end date.
        for (const auto& [account, total] : form_->lastRun.totals.accounts())
            accounts.push_back(account);
        ui::budgetDialog(this, calc::budgetStatuses(logFile_, accounts, to_))->show();
    } catch (const std::exception& e) {
        showError(platform::wrapMessage("TMainWindow.showBudgets: ", e));
    }
}

void TMainWindow::compareTariffs()
{
    const QStringList chosen = askTariffFiles();
    // An empty list means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    std::vector<std::string> files;
    for (const QString& file : chosen)
        files.push_back(localFileName(file));
    try {
        ui::comparisonDialog(this, calc::compareTariffFiles(shownRequest(), form_->lastRun, files))->show();
    } catch (const std::exception& e) {
        showError(platform::wrapMessage("TMainWindow.compareTariffs: ", e));
    }
}

QString TMainWindow::suggestedFileName(const char* stem, const char* extension) const
{
    // This gives "stem-first-last.extension", with the run's first and last day.
    return QString::fromLatin1(stem) + QLatin1Char('-') + QString::fromStdString(range_.firstDay) +
           QLatin1Char('-') + QString::fromStdString(range_.lastDay) + QLatin1Char('.') +
           QString::fromLatin1(extension);
}

namespace {

// The name as given, with ".extension" added when its last part has no
// extension at all.
QString withExtension(const QString& name, const char* extension)
{
    // Only the part after the last '/' is checked. "out.d/report" becomes "out.d/report.html",
    // while "report.txt" is kept as given.
    const QString last = name.section(QLatin1Char('/'), -1);
    if (last.contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + QString::fromLatin1(extension);
}

} // namespace

void TMainWindow::exportCsv()
{
    const QString answer = askSaveFileName(QStringLiteral("Export CSV"), QStringLiteral("CSV files (*.csv)"),
                                           suggestedFileName("connections", "csv"));
    if (answer.isEmpty())
        return;
    const QString name = withExtension(answer, "csv");
    try {
        writeFile(localFileName(name), logFile_, [this](platform::BinaryFile& file) {
            // Extended columns are written whenever any record is rich, as in the connections
            // table.
            calc::CsvWriter csv([&file](const std::string& bytes) { file.write(bytes.data(), bytes.size()); },
                                calc::anyRich(details()));
            for (const TConnectionDetail& detail : details())
                csv.add(detail);
            // Flushing after the last record, before writeFile commits.
            csv.flush();
        });
    } catch (const std::exception& e) {
        showError(platform::wrapMessage("TMainWindow.exportCsv: ", e));
    }
}

void TMainWindow::exportHtml()
{
    const QString answer = askSaveFileName(QStringLiteral("Export HTML"), QStringLiteral("HTML files (*.html *.htm)"),
                                           suggestedFileName("report", "html"));
    if (answer.isEmpty())
        return;
    const QString name = withExtension(answer, "html");
    try {
        calc::HtmlReport page = calc::reportPage(form_->lastRun, logFile_, from_, to_);
        // The day rows of the report page are drawn with the same range as the chart dialog. An
        // empty array means the image could not be saved.
        const QByteArray png = ui::costChartPng(page.days, range_);
        page.chartPng.assign(png.constData(), static_cast<size_t>(png.size()));
        page.chartMissing = "No chart: it could not be drawn.";
        const std::string html = calc::htmlPage(page);
        // The page is built in full before writing, so a failure while building it leaves any
        // existing file untouched.
        writeFile(localFileName(name), logFile_,
                  [&html](platform::BinaryFile& file) { file.write(html.data(), html.size()); });
    } catch (const std::exception& e) {
        showError(platform::wrapMessage("TMainWindow.exportHtml: ", e));
    }
}
