#pragma once

#include "calc/TMainFormView.h"

#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QDateEdit;
class QFrame;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QToolButton;

// The main window's widgets: a fixed 366 x 478 client area with a top panel
// (the two date pickers, the "OK" button and the list of connection logs)
// and a bottom panel filled by the report text. It answers the logic's
// requests (TMainFormView) and does nothing on its own; TMainWindow binds
// the logic to it.
//
//   +--------------------------------------------------+  Panel2, height 153
//   |  From: [dtpFrom    v]  To: [dtpTo      v]   [OK]  |
//   |  +--------------------------------------------+  |
//   |  | lbReaders                                  |  |
//   |  +--------------------------------------------+  |
//   +--------------------------------------------------+
//   | memo                                           |^|  Panel1, the rest
//   +--------------------------------------------------+
class TMainWindowView : public QWidget, public TMainFormView {
public:
    explicit TMainWindowView(QWidget* parent = nullptr);
    ~TMainWindowView() override;

    TDateTime fromDate() const override;
    void setFromDate(TDateTime value) override;
    TDateTime toDate() const override;
    void setToDate(TDateTime value) override;

    void clearReaders() override;
    void addReader(const std::string& name) override;
    int readerCount() const override;
    std::string readerAt(int index) const override;
    int selectedReader() const override;
    void setSelectedReader(int index) override;

    void clearMemo() override;
    void appendMemoLine(const std::string& line) override;

    void showError(const std::string& text) override;
    void setBusyCursor(bool busy) override;

    // The controls, by their names in the window's design.
    QFrame* Panel2 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QDateEdit* dtpFrom = nullptr;
    QDateEdit* dtpTo = nullptr;
    QToolButton* sbOK = nullptr;
    QListWidget* lbReaders = nullptr;
    QPlainTextEdit* memo = nullptr;
    QAction* calculateAction = nullptr;

private:
    // Sets the memo's tab stops so that the report's columns line up in
    // its font (see the implementation).
    void alignMemoColumns();

    // The memo's lines as given, for the tab stops.
    std::vector<std::string> memoLines_;
    // A date editor shows the date only; the time of day the logic gave
    // each picker is kept here and added back when the value is read.
    TDateTime fromTime_ = 0;
    TDateTime toTime_ = 0;
    int busyDepth_ = 0;
};
