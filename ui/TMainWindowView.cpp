#include "ui/TMainWindowView.h"

#include "ui/DateFormat.h"

#include "platform/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDate>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int clientWidth = 366;
constexpr int clientHeight = 478;
constexpr int topPanelHeight = 153;
constexpr int fontPixelHeight = 11;

QDate toQDate(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    platform::decodeDate(value, year, month, day);
    return QDate(year, month, day);
}

TDateTime fromQDate(const QDate& date)
{
    return platform::encodeDate(date.year(), date.month(), date.day());
}

QDateEdit* makeDatePicker(QWidget* parent, const QRect& geometry)
{
    auto* picker = new QDateEdit(parent);
    picker->setGeometry(geometry);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(ui::shortDateDisplayFormat());
    return picker;
}

QFrame* makePanel(QWidget* parent, const QRect& geometry)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

} // namespace

TMainWindowView::TMainWindowView(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Ravelin"));
    // A fixed single border with the system menu and the minimize box only;
    // no maximize box. The close box belongs to the system menu: without
    // its hint a customized title bar would offer no way to close the
    // window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(clientWidth, clientHeight);

    // The layout is made for a sans-serif font 11 pixels high: the
    // desktop's own sans-serif font at that height.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fontPixelHeight);
    setFont(font);

    Panel2 = makePanel(this, QRect(0, 0, clientWidth, topPanelHeight));
    Panel2->setObjectName(QStringLiteral("Panel2"));

    Label1 = new QLabel(QStringLiteral("From:"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(17, 22);
    Label1->adjustSize();
    dtpFrom = makeDatePicker(Panel2, QRect(48, 16, 105, 25));
    dtpFrom->setObjectName(QStringLiteral("dtpFrom"));

    Label2 = new QLabel(QStringLiteral("To:"), Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(162, 24);
    Label2->adjustSize();
    dtpTo = makeDatePicker(Panel2, QRect(192, 16, 105, 25));
    dtpTo->setObjectName(QStringLiteral("dtpTo"));

    calculateAction = new QAction(QStringLiteral("OK"), this);
    calculateAction->setObjectName(QStringLiteral("calculateAction"));
    sbOK = new QToolButton(Panel2);
    sbOK->setObjectName(QStringLiteral("sbOK"));
    sbOK->setDefaultAction(calculateAction);
    sbOK->setAutoRaise(true); // flat
    sbOK->setGeometry(320, 16, 25, 25);

    lbReaders = new QListWidget(Panel2);
    lbReaders->setObjectName(QStringLiteral("lbReaders"));
    lbReaders->setSelectionMode(QAbstractItemView::SingleSelection);
    lbReaders->setGeometry(16, 48, 329, 81);

    Panel1 = makePanel(this, QRect(0, topPanelHeight, clientWidth, clientHeight - topPanelHeight));
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    memo = new QPlainTextEdit(Panel1);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The report aligns its columns with tabs; alignMemoColumns sets the
    // stops for the lines shown, eight blanks apart until then.
    memo->setTabStopDistance(QFontMetrics(font).horizontalAdvance(QLatin1Char(' ')) * 8);
    layout->addWidget(memo);
}

TMainWindowView::~TMainWindowView()
{
    while (busyDepth_ > 0)
        setBusyCursor(false);
}

TDateTime TMainWindowView::fromDate() const
{
    return fromQDate(dtpFrom->date()) + fromTime_;
}

void TMainWindowView::setFromDate(TDateTime value)
{
    dtpFrom->setDate(toQDate(value));
    fromTime_ = platform::timeOf(value);
}

TDateTime TMainWindowView::toDate() const
{
    return fromQDate(dtpTo->date()) + toTime_;
}

void TMainWindowView::setToDate(TDateTime value)
{
    dtpTo->setDate(toQDate(value));
    toTime_ = platform::timeOf(value);
}

void TMainWindowView::clearReaders()
{
    lbReaders->clear();
}

void TMainWindowView::addReader(const std::string& name)
{
    auto* item = new QListWidgetItem(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())));
    // The name exactly as given, whatever its encoding.
    item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    lbReaders->addItem(item);
}

int TMainWindowView::readerCount() const
{
    return lbReaders->count();
}

std::string TMainWindowView::readerAt(int index) const
{
    const QListWidgetItem* item = lbReaders->item(index);
    if (!item)
        return {};
    return item->data(Qt::UserRole).toByteArray().toStdString();
}

int TMainWindowView::selectedReader() const
{
    const QList<QListWidgetItem*> selected = lbReaders->selectedItems();
    return selected.isEmpty() ? -1 : lbReaders->row(selected.first());
}

void TMainWindowView::setSelectedReader(int index)
{
    if (index < 0 || index >= lbReaders->count()) {
        lbReaders->clearSelection();
        lbReaders->setCurrentRow(-1);
        return;
    }
    lbReaders->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TMainWindowView::clearMemo()
{
    memo->clear();
    memoLines_.clear();
}

void TMainWindowView::appendMemoLine(const std::string& line)
{
    memo->appendPlainText(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
    memoLines_.push_back(line);
    alignMemoColumns();
}

// The report's lines come in two shapes, an interval and a figure:
//
//   weekday<TAB><TAB>1465s<TAB>= 1.30EUR      name, -, seconds, cost
//   total time:  <TAB>2768s                   label, value
//
// Tab stops every eight blanks line them up only in a font of fixed pitch
// and with short names. Here the stops follow the text: the first just past
// the longest interval name, the second past the longest label, so that a
// label (longer than any name) reaches it with its one tab and the values
// stand under the seconds; the third past the longest seconds or value;
// then every eight blanks. Where a name is longer than a label, the first
// stop goes past both and the second one pixel further, so that the two
// columns still meet. The text keeps its tabs.
void TMainWindowView::alignMemoColumns()
{
    const QFontMetrics metrics(memo->font());
    const auto width = [&metrics](const std::string& text) {
        return metrics.horizontalAdvance(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
    };
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    const int gap = 2 * blank;
    int names = 0, labels = 0, shortestLabel = -1, values = 0;
    for (const std::string& line : memoLines_) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        fields.push_back(line.substr(from));
        if (fields.size() >= 4 && fields[1].empty()) {
            names = std::max(names, width(fields[0]));
            values = std::max(values, width(fields[2]));
        } else if (fields.size() == 2) {
            const int label = width(fields[0]);
            labels = std::max(labels, label);
            shortestLabel = shortestLabel < 0 ? label : std::min(shortestLabel, label);
            values = std::max(values, width(fields[1]));
        }
    }
    int first = names + gap;
    int second = std::max(first, labels) + gap;
    if (shortestLabel >= 0 && shortestLabel < first) {
        first = std::max(names, labels) + gap;
        second = first + 1;
    }
    QList<QTextOption::Tab> stops;
    stops << QTextOption::Tab(first, QTextOption::LeftTab) << QTextOption::Tab(second, QTextOption::LeftTab);
    int at = second + values + gap;
    for (int i = 0; i < 16; ++i, at += 8 * blank)
        stops << QTextOption::Tab(at, QTextOption::LeftTab);
    QTextOption option = memo->document()->defaultTextOption();
    option.setTabs(stops);
    memo->document()->setDefaultTextOption(option);
}

void TMainWindowView::showError(const std::string& text)
{
    platform::showErrorDialog(text);
}

void TMainWindowView::setBusyCursor(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++busyDepth_;
    } else if (busyDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --busyDepth_;
    }
}
