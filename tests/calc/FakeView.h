/*
 * Stands in for the main window in logic tests. Each TMainFormView call reads or writes a public
 * field, so a test can preset the dates and readers and afterwards inspect the memo lines, error
 * boxes and every busy-cursor change.
 */
#pragma once

#include "calc/TMainFormView.h"

#include <string>
#include <vector>

namespace calctest {

// The window as plain values, recording what the logic did to it.
class FakeView : public TMainFormView {
public:
    TDateTime fromDate() const override { return from; }
    void setFromDate(TDateTime value) override { from = value; }
    TDateTime toDate() const override { return to; }
    void setToDate(TDateTime value) override { to = value; }

    void clearReaders() override
    {
        readers.clear();
        // Clearing the list also drops the selection to -1, since an empty list has nothing
        // selected.
        selected = -1;
    }
    void addReader(const std::string& name) override { readers.push_back(name); }
    int readerCount() const override { return static_cast<int>(readers.size()); }
    std::string readerAt(int index) const override
    {
        // An index outside the list gives an empty name instead of failing.
        return index >= 0 && index < readerCount() ? readers[static_cast<size_t>(index)] : "";
    }
    int selectedReader() const override { return selected; }
    // Any index is stored without being checked against readers.
    void setSelectedReader(int index) override { selected = index; }

    void clearMemo() override { memo.clear(); }
    void appendMemoLine(const std::string& line) override { memo.push_back(line); }

    void showError(const std::string& text) override { errorBoxes.push_back(text); }
    void setBusyCursor(bool busy) override { cursor.push_back(busy); }

    TDateTime from = 0;
    TDateTime to = 0;
    std::vector<std::string> readers;
    int selected = -1;
    std::vector<std::string> memo;
    std::vector<std::string> errorBoxes;
    std::vector<bool> cursor; // every change, in order
};

} // namespace calctest
