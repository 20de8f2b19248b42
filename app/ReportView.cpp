#include "app/ReportView.h"

#include "platform/Text.h"

#include <cstdio>
#include <filesystem>

using platform::upperCase;

void ReportView::clearReaders()
{
    readers_.clear();
    selected_ = -1;
}

void ReportView::addReader(const std::string& name)
{
    readers_.push_back(name);
}

int ReportView::readerCount() const
{
    return static_cast<int>(readers_.size());
}

std::string ReportView::readerAt(int index) const
{
    if (index < 0 || index >= readerCount())
        return {};
    return readers_[static_cast<size_t>(index)];
}

void ReportView::setSelectedReader(int index)
{
    selected_ = index >= 0 && index < readerCount() ? index : -1;
}

void ReportView::showError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

int ReportView::findReader(const std::string& fileName) const
{
    int found = -1;
    for (int i = 0; i < readerCount(); ++i)
        if (upperCase(readers_[static_cast<size_t>(i)]) == upperCase(fileName))
            found = i;
    if (found >= 0)
        return found;
    for (int i = 0; i < readerCount(); ++i) {
        std::error_code error;
        if (std::filesystem::equivalent(readers_[static_cast<size_t>(i)], fileName, error))
            found = i;
    }
    return found;
}
