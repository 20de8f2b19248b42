#pragma once

#include "debug/TDebugObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TDebugEntry;
class TDebugEntries;

// One destination of log entries. The entry stays the caller's: a writer
// that holds on to an entry holds a clone of it.
class TDebugWriter : public TDebugObject {
public:
    RAVELIN_CLASS_NAME(TDebugWriter)

    virtual void write(const TDebugEntry& entry) = 0;
};

// Keeps clones of the entries it is given, in memory.
class TListWriter : public TDebugWriter {
public:
    RAVELIN_CLASS_NAME(TListWriter)

    TListWriter();
    ~TListWriter() override;

    // Appends a clone to entries. Failures: IOException "TListWriter.write: (".
    void write(const TDebugEntry& entry) override;

    // Owning; released with the writer.
    std::unique_ptr<TDebugEntries> entries;
};

// Writes each entry's text as one line to standard output. Never raises:
// when standard output is not available the text is lost.
class TSystemOutWriter : public TDebugWriter {
public:
    RAVELIN_CLASS_NAME(TSystemOutWriter)

    void write(const TDebugEntry& entry) noexcept override;
};

// A writer to a named file; the file is opened and closed inside each write.
class TFileWriter : public TDebugWriter {
public:
    RAVELIN_CLASS_NAME(TFileWriter)

    explicit TFileWriter(std::string fileName) : fileName(std::move(fileName)) {}

    std::string fileName;
};

// Appends each entry's text and a line end to a text file, creating the
// file when it does not exist. Failures: IOException "TTextWriter.write: (".
class TTextWriter : public TFileWriter {
public:
    RAVELIN_CLASS_NAME(TTextWriter)

    using TFileWriter::TFileWriter;

    void write(const TDebugEntry& entry) override;
};

// Keeps a binary log file: each write reads the whole log, appends a clone
// of the entry and stores the list again. The store replaces the file only
// once the whole list is written, so between two writes the file always
// holds one complete list, even when the program dies while writing.
// A log that cannot be read (foreign header, corrupt frame, unknown class)
// makes the write fail before anything is written, and stays as it is.
// Failures: IOException "TBinaryWriter.write: (".
class TBinaryWriter : public TFileWriter {
public:
    RAVELIN_CLASS_NAME(TBinaryWriter)

    using TFileWriter::TFileWriter;

    void write(const TDebugEntry& entry) override;

    // The one way a binary log is changed: under the log's lock
    // (platform/DirectoryLock.h) the file is read whole, `change` alters
    // the list, and the list is stored again (replacing the file in one
    // step) when change answers true. A missing file reads as a log without
    // entries, and so does an empty one when emptyFileIsLog is set. The
    // lock's time-out, the reader's and the store's failures are raised as
    // they are; a log that cannot be read is left untouched.
    static void update(const std::string& fileName,
                       const std::function<bool(TDebugEntries&)>& change,
                       bool emptyFileIsLog = false);
};

// A writer that passes only entries whose level is at most levelLimit; the
// descendants decide where they go.
class TConditionalWriter : public TDebugWriter {
public:
    RAVELIN_CLASS_NAME(TConditionalWriter)

    explicit TConditionalWriter(int32_t levelLimit) : levelLimit(levelLimit) {}

    bool accepts(const TDebugEntry& entry) const;

    int32_t levelLimit;
};

// Shows an error entry in a modal error dialog and a trace entry in a modal
// information dialog, each with its text and one OK button; other entries
// show nothing. Failures: IOException "TDialogWriter.write: (".
class TDialogWriter : public TDebugWriter {
public:
    RAVELIN_CLASS_NAME(TDialogWriter)

    void write(const TDebugEntry& entry) override;
};
