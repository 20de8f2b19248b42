#include "calc/HeadlessView.h"

#include "platform/Text.h"

#include <cstdio>
#include <filesystem>

using platform::upperCase;

void HeadlessView::clearReaders()
{
    readers.clear();
    selected = -1;
}

void HeadlessView::addReader(const std::string& name)
{
    readers.push_back(name);
}

int HeadlessView::readerCount() const
{
    return static_cast<int>(readers.size());
}

std::string HeadlessView::readerAt(int index) const
{
    if (index < 0 || index >= readerCount())
        return {};
    return readers[static_cast<size_t>(index)];
}

void HeadlessView::setSelectedReader(int index)
{
    selected = index >= 0 && index < readerCount() ? index : -1;
}

void HeadlessView::showError(const std::string& text)
{
    errorBoxes.push_back(text);
    if (errorsToStandardError) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
}

int HeadlessView::findReader(const std::string& fileName) const
{
    // A file that exists is matched only as itself: on a file system that
    // tells letter case apart, "Connections.log" may be another log.
    std::error_code error;
    const bool exists = std::filesystem::exists(fileName, error);
    int found = -1;
    for (int i = 0; i < readerCount(); ++i) {
        const std::string& name = readers[static_cast<size_t>(i)];
        if (exists ? name == fileName : upperCase(name) == upperCase(fileName))
            found = i;
    }
    if (found >= 0 || !exists)
        return found;
    for (int i = 0; i < readerCount(); ++i) {
        if (std::filesystem::equivalent(readers[static_cast<size_t>(i)], fileName, error))
            found = i;
    }
    return found;
}
