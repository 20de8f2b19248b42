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
#include <QToolButton>
#include <QVBoxLayout>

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
    // The report aligns its columns with tabs: eight blanks per tab stop.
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
}

void TMainWindowView::appendMemoLine(const std::string& line)
{
    memo->appendPlainText(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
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
