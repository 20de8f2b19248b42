#include "ui/TMainWindow.h"

#include "ui/ConnectionDialogs.h"
#include "ui/CostChart.h"

#include "basis/Exceptions.h"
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
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Write);
    write(file);
    file.commit();
}

} // namespace

TMainWindow::TMainWindow(QWidget* parent)
    : TMainWindowView(parent), form_(std::make_unique<TMainForm>(*this))
{
    QObject::connect(calculateAction, &QAction::triggered, this, [this] { calculate(); });
    askSaveFileName = [this](const QString& caption, const QString& filter, const QString& suggested) {
        return QFileDialog::getSaveFileName(this, caption, suggested, filter);
    };
    connectionsAction = addConnectionAction(QStringLiteral("Connections\u2026"),
                                            QKeySequence(Qt::CTRL | Qt::Key_L), "connectionsAction",
                                            [this] { ui::connectionsDialog(this, details_)->show(); });
    summaryAction = addConnectionAction(QStringLiteral("Summary\u2026"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                        "summaryAction",
                                        [this] { ui::summaryDialog(this, details_)->show(); });
    chartAction = addConnectionAction(QStringLiteral("Chart\u2026"), QKeySequence(Qt::CTRL | Qt::Key_G),
                                      "chartAction", [this] { ui::chartDialog(this, details_, range_)->show(); });
    exportCsvAction = addConnectionAction(QStringLiteral("Export CSV\u2026"),
                                          QKeySequence(Qt::CTRL | Qt::Key_E), "exportCsvAction",
                                          [this] { exportCsv(); });
    exportHtmlAction = addConnectionAction(QStringLiteral("Export HTML\u2026"),
                                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
                                           "exportHtmlAction", [this] { exportHtml(); });
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu(createReportMenu());
        menu->exec(memo->viewport()->mapToGlobal(at));
    });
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
    for (QAction* action : {connectionsAction, summaryAction, chartAction})
        menu->addAction(action);
    menu->addSeparator();
    menu->addAction(exportCsvAction);
    menu->addAction(exportHtmlAction);
    return menu;
}

void TMainWindow::clearMemo()
{
    TMainWindowView::clearMemo();
    reportLines_.clear();
}

void TMainWindow::appendMemoLine(const std::string& line)
{
    TMainWindowView::appendMemoLine(line);
    reportLines_.push_back(line);
}

void TMainWindow::calculate()
{
    pending_.clear();
    form_->onConnection = [this](const TConnectionDetail& detail) { pending_.push_back(detail); };
    const bool shown = form_->calculateActionExecute();
    form_->onConnection = nullptr;
    if (shown) {
        details_ = std::move(pending_);
        logFile_ = readerAt(selectedReader());
        range_ = {calc::isoDateTime(fromDate()).substr(0, 10), calc::isoDateTime(toDate()).substr(0, 10)};
        title_ = "Ravelin: " + logFile_ + ", " + range_.firstDay + " to " + range_.lastDay;
        for (QAction* action :
             {connectionsAction, summaryAction, chartAction, exportCsvAction, exportHtmlAction})
            action->setEnabled(true);
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

QString TMainWindow::suggestedFileName(const char* stem, const char* extension) const
{
    return QString::fromLatin1(stem) + QLatin1Char('-') + QString::fromStdString(range_.firstDay) +
           QLatin1Char('-') + QString::fromStdString(range_.lastDay) + QLatin1Char('.') +
           QString::fromLatin1(extension);
}

namespace {

// The name as given, with ".extension" added when its last part has no
// extension at all.
QString withExtension(const QString& name, const char* extension)
{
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
            calc::CsvWriter csv([&file](const std::string& bytes) { file.write(bytes.data(), bytes.size()); },
                                calc::anyRich(details_));
            for (const TConnectionDetail& detail : details_)
                csv.add(detail);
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
        calc::HtmlReport page;
        page.title = title_;
        page.reportLines = reportLines_;
        page.details = &details_;
        calc::ConnectionSummary days(calc::SummaryPeriod::day);
        calc::ConnectionSummary months(calc::SummaryPeriod::month);
        for (const TConnectionDetail& detail : details_) {
            days.add(detail);
            months.add(detail);
        }
        page.days = days.rows();
        page.months = months.rows();
        const QByteArray png = ui::costChartPng(page.days, range_);
        page.chartPng.assign(png.constData(), static_cast<size_t>(png.size()));
        page.chartMissing = "No chart: it could not be drawn.";
        const std::string html = calc::htmlPage(page);
        writeFile(localFileName(name), logFile_,
                  [&html](platform::BinaryFile& file) { file.write(html.data(), html.size()); });
    } catch (const std::exception& e) {
        showError(platform::wrapMessage("TMainWindow.exportHtml: ", e));
    }
}
