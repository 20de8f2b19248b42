#pragma once

#include "calc/TMainFormView.h"

#include <string>
#include <vector>

// The main window's controls without a window, for ravreport, the tests and
// the benchmarks. The dates and the list are plain values, the text area
// is a list of lines; error boxes and cursor changes are recorded in order.
// The list behaves as the window's does: an index outside it selects
// nothing and names no file.
class HeadlessView : public TMainFormView {
public:
    TDateTime fromDate() const override { return from; }
    void setFromDate(TDateTime value) override { from = value; }
    TDateTime toDate() const override { return to; }
    void setToDate(TDateTime value) override { to = value; }

    void clearReaders() override;
    void addReader(const std::string& name) override;
    int readerCount() const override;
    std::string readerAt(int index) const override;
    int selectedReader() const override { return selected; }
    void setSelectedReader(int index) override;

    void clearMemo() override { memo.clear(); }
    void appendMemoLine(const std::string& line) override { memo.push_back(line); }

    // Recorded in errorBoxes; with errorsToStandardError also written there
    // at once, one line each (a command-line program's error box).
    void showError(const std::string& text) override;
    void setBusyCursor(bool busy) override { cursor.push_back(busy); }

    // The index of the list item naming fileName (the last one that
    // matches), else of an item that is the same file under another name;
    // -1 when there is none. Letter case is ignored only for a name that
    // names no existing file.
    int findReader(const std::string& fileName) const;

    TDateTime from = 0;
    TDateTime to = 0;
    std::vector<std::string> readers;
    int selected = -1;
    std::vector<std::string> memo;
    std::vector<std::string> errorBoxes;
    std::vector<bool> cursor; // every change, in order
    bool errorsToStandardError = false;
};
