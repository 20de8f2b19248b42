/*
 * Backs the main window's reader list and error box with plain members: a list of names whose
 * selection is -1 for none, and error texts kept in order and, when asked, echoed to standard
 * error.
 */
#include "calc/HeadlessView.h"

#include "calc/Calculation.h"

#include <cstdio>

void HeadlessView::clearReaders()
{
    readers.clear();
    // Clearing also drops the selection, which would otherwise point past the now empty list.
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
    return calc::findLogFile(readers, fileName);
}
