/*
 * Keeps its lines in one vector that every member reads or changes. The text form, every line plus
 * CR LF, drives both equality and toString, so two collections are equal whenever their joined
 * texts match. The object file holds the count followed by the lines; writeData writes them and
 * readData reads them back in the same order.
 */
#include "basis/TStringCollection.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "basis/TStringTokenizer.h"

TStringCollection::TStringCollection(const std::string& text)
{
    // CR and LF are both delimiters and runs of them only separate, so blank lines vanish and a
    // text of only line breaks gives an empty collection.
    TStringTokenizer lines(text, "\r\n");
    while (lines.hasMoreTokens())
        lines_.push_back(lines.nextToken());
}

std::unique_ptr<TStringCollection>
TStringCollection::fromElements(const std::vector<const TMappedObject*>& elements)
{
    auto collection = std::make_unique<TStringCollection>();
    for (const TMappedObject* element : elements)
        if (const auto* text = dynamic_cast<const TString*>(element))
            collection->add(text->stringValue());
    return collection;
}

void TStringCollection::requireSet(const void* set)
{
    if (set == nullptr)
        throw IllegalArgumentException("TStringCollection.<init>: HashSet mustn't be nil.");
}

bool TStringCollection::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const TStringCollection*>(other);
    // Comparing joined texts makes the single line "a" CR LF "b" equal to the two lines "a" and
    // "b".
    return that != nullptr && that->getText() == getText();
}

std::string TStringCollection::toString() const
{
    return getText();
}

std::unique_ptr<TMappedObject> TStringCollection::clone() const
{
    auto copy = std::make_unique<TStringCollection>();
    copy->lines_ = lines_;
    return copy;
}

void TStringCollection::init()
{
    TPObject::init();
    lines_.clear();
}

void TStringCollection::readData(TFile& file)
{
    // The count comes from the file: grow line by line, so that a corrupt
    // count ends at the end of the frame instead of reserving memory.
    const int32_t count = file.readInteger();
    // A count of zero or less reads nothing; the lines read go behind any lines already held.
    for (int32_t i = 0; i < count; ++i)
        lines_.push_back(file.readString());
}

void TStringCollection::writeData(TFile& file)
{
    file.writeInteger(size());
    for (const std::string& line : lines_)
        file.writeString(line);
}

void TStringCollection::checkIndex(int32_t index) const
{
    // Both bounds are checked, so a negative index raises EListError too instead of reaching the
    // vector.
    if (index < 0 || static_cast<size_t>(index) >= lines_.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringCollection::get(int32_t index) const
{
    checkIndex(index);
    return lines_[static_cast<size_t>(index)];
}

int32_t TStringCollection::add(const std::string& line)
{
    lines_.push_back(line);
    // The new line is last, so its index is the old size.
    return static_cast<int32_t>(lines_.size() - 1);
}

int32_t TStringCollection::addEmpty()
{
    return add(std::string());
}

void TStringCollection::clear()
{
    lines_.clear();
}

int32_t TStringCollection::size() const
{
    return static_cast<int32_t>(lines_.size());
}

std::string TStringCollection::getText() const
{
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

const std::string& TStringCollection::appendTo(int32_t index, const std::string& text)
{
    checkIndex(index);
    std::string& line = lines_[static_cast<size_t>(index)];
    line += text;
    return line;
}

const TStringCollection& TStringCollection::copyToStrings(std::vector<std::string>& strings) const
{
    strings = lines_;
    return *this;
}
