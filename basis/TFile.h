#pragma once

#include "basis/TPObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class BinaryFile;
}

// The binary object file: a sequential file opened either for writing
// (created or replaced) or for reading, never both.
//
//   integer   4 bytes, signed, little-endian
//   double    8 bytes, IEEE 754 binary64 (also date-times)
//   boolean   1 byte, 0 or 1 (read back as stored)
//   string    integer n, then n bytes, no terminator
//   chars     the bytes of a string without length (the header)
//   framed    integer n, then the n bytes the object wrote, nested
//             frames with their length words included
//   object    class name as a string, then the framed object
//
// A file starts with its header characters (none for an empty header).
// Written files appear only when complete: the bytes go to a temporary file
// that replaces `path` when the TFile is committed or released normally
// (see platform::BinaryFile).
class TFile : public TPObject {
public:
    RAVELIN_CLASS_NAME(TFile)

    // For the class registry only: an unopened file.
    TFile();
    // Opens `path` for writing (writing true) or reading. Raises IOException
    // "TFile.open: (" + class + ") " + message on every failure.
    TFile(const std::string& path, bool writing, const std::string& header);
    ~TFile() override;

    // The stored description of a file: path, header, writing.
    void readData(TFile& file) override;
    void writeData(TFile& file) override;
    // The persistent-object constructors: read the description, then open.
    static std::unique_ptr<TFile> createFromFile(const std::string& fileName);
    static std::unique_ptr<TFile> createFromFile(TFile& file);

    const std::string& path() const { return path_; }
    const std::string& header() const { return header_; }
    bool writing() const { return writing_; }
    bool opened() const { return opened_; }

    // Not owned; renames stored classes in createTPObject.
    TClassMap classMap;

    // ---- writing
    void writeBuffer(const void* bytes, int32_t count);
    void writeInteger(int32_t value);
    void writeDouble(double value);
    void writeBoolean(bool value);
    void writeChars(const std::string& text);
    void writeString(const std::string& text);
    void writeTPObject(TPObject& object);
    void beginWrite(bool framed, bool buffered);
    void endWrite();

    // ---- reading
    void readBuffer(void* bytes, int32_t count);
    int32_t readInteger();
    double readDouble();
    bool readBoolean();
    std::string readChars(int32_t count);
    std::string readString();
    // A new instance of the class whose name is stored next; the caller owns it.
    virtual std::unique_ptr<TPObject> createTPObject();
    // createTPObject, then the object's frame.
    virtual std::unique_ptr<TPObject> readTPObject();

    // Makes the object for a stored class name (renamed by classMap), or
    // raises why it cannot.
    using ObjectMaker = std::function<std::unique_ptr<TPObject>(const std::string& className)>;
    // The class registry's maker: a new instance of the registered class;
    // EClassNotFound for an unknown name, Exception "Class reference isn't
    // TPObject." for a class that is not persistent.
    static std::unique_ptr<TPObject> createRegisteredObject(const std::string& className);
    // readTPObject for a reader that makes its objects itself, such as a
    // log of a million entries: `make` makes the object, whose readData then
    // reads the fields from its frame (no init: every field is read), and
    // they must fill the frame exactly. Fails with the texts of
    // readTPObject and createTPObject.
    std::unique_ptr<TPObject> readTPObject(const ObjectMaker& make);
    // Opens a read frame and answers its length (0 when not framed).
    // Frames nest at most 256 deep.
    int32_t beginRead(bool framed);
    void endRead();
    // The bytes of the innermost open read frame that have not been read
    // yet (negative when more were read than it holds; 0 for a frame that
    // is not framed or not held in memory).
    int64_t frameBytesLeft() const;
    // endRead for a frame its object must have read to the end: with bytes
    // left (or too many read) it fails with IOException "TFile: Read-Buffer
    // too small or too large, file corrupt: ".
    void endWholeRead();

    // ---- positioning
    int64_t position() const;
    void seek(int64_t offset);
    int64_t fileSize() const;

    // Write mode: finishes the file and puts it in place of `path`. Runs on
    // normal release too; a file released while an exception unwinds is
    // discarded instead.
    void commit();

private:
    // The class name stored in front of an object, renamed by classMap.
    std::string readClassName();
    std::unique_ptr<TPObject> createTPObject(const ObjectMaker& make);
    bool open();
    void flushPending() const;
    void patchLength(int64_t offset, int32_t length);
    [[noreturn]] void raiseReadError() const;
    [[noreturn]] void raiseShortRead();
    int64_t remainingInFile() const;
    void fillWindow();

    std::unique_ptr<platform::BinaryFile> file_;
    std::string path_;
    std::string header_;
    bool writing_ = false;
    bool opened_ = false;

    // One entry per open write frame; an unframed frame counts nothing.
    struct Frame {
        bool framed;
        int64_t count;
    };
    std::vector<Frame> frameStack_;
    std::vector<char> buffer_; // the in-memory frame, when bufferActive_
    bool bufferActive_ = false;
    int currentCounter_ = -1; // index of the innermost framed entry, -1 for none
    int32_t capacity_ = -1;
    int32_t bufferDepth_ = 0;
    int32_t growth_ = 256;
    int32_t bufferPosition_ = 0;
    int32_t readDepth_ = 0;
    // Per open read frame, where it ends as an offset in the outermost
    // frame; -1 for a frame that is not framed or not held in memory.
    std::vector<int64_t> readFrameEnds_;
    // Reading: the part of the outermost frame held in buffer_ starts at
    // windowStart_ (an offset in the frame) and is windowLength_ long; the
    // frame ends at the file offset frameEnd_.
    int32_t windowStart_ = 0;
    int32_t windowLength_ = 0;
    int64_t frameEnd_ = 0;

    // Unbuffered writes collect here before they go to the file; the file
    // is only ever appended to, so pending bytes are always its tail.
    mutable std::vector<char> pending_;
    mutable int64_t flushed_ = 0;
    int uncaughtAtOpen_ = 0;
};
