/*
 * Keeps the reader list, its selection and the text lines as plain values. Clearing the list also
 * drops the selection, and an index outside the list reads as an empty name or sets no selection.
 * Errors are flushed to standard error at once, so they show up even when the program ends right
 * after.
 */
#include "app/ReportView.h"

#include "platform/Text.h"

#include <cstdio>
#include <filesystem>

using platform::upperCase;

void ReportView::clearReaders()
{
    readers_.clear();
    // An index into the old list would name nothing once the list is empty.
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
    // An index outside the list, such as 5 in a list of three, clears the selection rather than
    // keep an old one.
    selected_ = index >= 0 && index < readerCount() ? index : -1;
}

void ReportView::showError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

int ReportView::findReader(const std::string& fileName) const
{
    // A file that exists is matched only as itself: on a file system that
    // tells letter case apart, "Connections.log" may be another log.
    std::error_code error;
    const bool exists = std::filesystem::exists(fileName, error);
    int found = -1;
    for (int i = 0; i < readerCount(); ++i) {
        const std::string& name = readers_[static_cast<size_t>(i)];
        // A later match overwrites found, so with duplicate names the last one wins.
        if (exists ? name == fileName : upperCase(name) == upperCase(fileName))
            found = i;
    }
    // Only an existing file with no exact match goes on to compare files by identity: a name that
    // exists nowhere has nothing to compare.
    if (found >= 0 || !exists)
        return found;
    for (int i = 0; i < readerCount(); ++i) {
        if (std::filesystem::equivalent(readers_[static_cast<size_t>(i)], fileName, error))
            found = i;
    }
    return found;
}
