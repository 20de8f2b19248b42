#pragma once

#include "calc/TMainFormView.h"

#include <string>
#include <vector>

// The main window's controls without a window, for the command-line
// programs: the dates and the list are plain values, the text area is a
// list of lines, error boxes go to standard error and there is no cursor.
class ReportView : public TMainFormView {
public:
    TDateTime fromDate() const override { return from_; }
    void setFromDate(TDateTime value) override { from_ = value; }
    TDateTime toDate() const override { return to_; }
    void setToDate(TDateTime value) override { to_ = value; }

    void clearReaders() override;
    void addReader(const std::string& name) override;
    int readerCount() const override;
    std::string readerAt(int index) const override;
    int selectedReader() const override { return selected_; }
    void setSelectedReader(int index) override;

    void clearMemo() override { memo_.clear(); }
    void appendMemoLine(const std::string& line) override { memo_.push_back(line); }
    const std::vector<std::string>& memo() const { return memo_; }

    void showError(const std::string& text) override;
    void setBusyCursor(bool) override {}

    // The index of the list item naming fileName (the last one that
    // matches), else of an item that is the same file under another name;
    // -1 when there is none. Letter case is ignored only for a name that
    // names no existing file.
    int findReader(const std::string& fileName) const;

private:
    TDateTime from_ = 0;
    TDateTime to_ = 0;
    std::vector<std::string> readers_;
    int selected_ = -1;
    std::vector<std::string> memo_;
};
