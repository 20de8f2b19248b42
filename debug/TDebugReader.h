#pragma once

#include "debug/TDebugObject.h"

#include <memory>
#include <string>

class TDebugEntries;

// Gives back the entries a writer has stored.
class TDebugReader : public TDebugObject {
public:
    RAVELIN_CLASS_NAME(TDebugReader)

    // A new list the caller owns.
    virtual std::unique_ptr<TDebugEntries> read() = 0;
};

// A reader of a named file; the file name is also the reader's name.
class TFileReader : public TDebugReader {
public:
    RAVELIN_CLASS_NAME(TFileReader)

    explicit TFileReader(std::string fileName) : fileName(std::move(fileName)) {}

    std::string fileName;
};

// Reads a binary log file whole, opening and closing it inside each read.
class TBinaryReader : public TFileReader {
public:
    RAVELIN_CLASS_NAME(TBinaryReader)

    using TFileReader::TFileReader;

    // The file's entries in file order (oldest first). Every failure is
    // raised as IOException "TBinaryReader.read: (" + class + ") " + message;
    // a missing file is a FileNotFoundException inside it.
    std::unique_ptr<TDebugEntries> read() override;
};
