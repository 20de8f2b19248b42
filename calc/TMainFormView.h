#pragma once

#include "platform/DateTime.h"

#include <string>

// What the main window's logic needs of the window it runs in. The Qt
// window implements it; ravreport and the tests implement it without any
// window system.
//
//   dtpFrom, dtpTo   two date pickers holding a date-time value each
//   lbReaders        a single-selection list of file names
//   memo             a read-only multi-line text
//   error box        a modal message box with one OK button
//   busy cursor      the hourglass while a calculation runs
class TMainFormView {
public:
    virtual ~TMainFormView() = default;

    virtual TDateTime fromDate() const = 0;
    virtual void setFromDate(TDateTime value) = 0;
    virtual TDateTime toDate() const = 0;
    virtual void setToDate(TDateTime value) = 0;

    virtual void clearReaders() = 0;
    virtual void addReader(const std::string& name) = 0;
    virtual int readerCount() const = 0;
    virtual std::string readerAt(int index) const = 0;
    // -1 when nothing is selected.
    virtual int selectedReader() const = 0;
    virtual void setSelectedReader(int index) = 0;

    virtual void clearMemo() = 0;
    virtual void appendMemoLine(const std::string& line) = 0;

    // Blocks until the user has closed the box.
    virtual void showError(const std::string& text) = 0;
    // true: hourglass; false: back to the default cursor.
    virtual void setBusyCursor(bool busy) = 0;
};
