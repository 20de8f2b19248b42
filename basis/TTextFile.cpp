/*
 * Wraps a platform text-file handle as a persistent object whose stored state is only its path and
 * mode. The constructor or createFromFile puts those in place and then calls open, which picks the
 * handle kind from the mode and starts the line counter at 1. Every reading and writing method
 * reaches the file through handle() and runs inside guarded, so file-system failures come out as
 * IOException with that operation's prefix.
 */
#include "basis/TTextFile.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TStringCollection.h"
#include "platform/Files.h"

#include <exception>

namespace {

// Runs an operation on the file and turns any failure into IOException
// prefix + cause.
template <class Operation>
auto guarded(const char* prefix, Operation operation) -> decltype(operation())
{
    try {
        // The return type follows the operation, so one wrapper serves the void writes and the
        // reads that return a line or a flag.
        return operation();
    } catch (const std::exception& e) {
        throw IOException(prefix + platform::exceptionMessage(e));
    }
}

} // namespace

TTextFile::TTextFile() = default;

TTextFile::TTextFile(const std::string& path, int32_t mode) : path_(path), mode_(mode)
{
    open();
}

TTextFile::~TTextFile()
{
    // A destructor must not raise: a failure to close is only visible to
    // callers of close().
    try {
        // opened_ stays true after close(), but close() returns at once once the handle is gone,
        // so closing again here does nothing.
        if (opened_)
            close();
    } catch (...) {
    }
}

std::unique_ptr<TTextFile> TTextFile::createFromFile(const std::string& fileName)
{
    auto textFile = std::make_unique<TTextFile>();
    textFile->fileName = fileName;
    // The stored path and mode must be in place before open, which reads them; if loading throws,
    // no file has been opened.
    textFile->load(fileName);
    textFile->open();
    return textFile;
}

std::unique_ptr<TTextFile> TTextFile::createFromFile(TFile& file)
{
    auto textFile = std::make_unique<TTextFile>();
    textFile->readFrom(file);
    textFile->open();
    return textFile;
}

void TTextFile::init()
{
    TPObject::init();
    path_.clear();
    // Returns to the state of the registry constructor: an empty path and writeMode.
    mode_ = writeMode;
}

void TTextFile::readData(TFile& file)
{
    path_ = file.readString();
    // Must read in the order writeData writes: the path string first, then the mode integer.
    mode_ = file.readInteger();
}

void TTextFile::writeData(TFile& file)
{
    file.writeString(path_);
    file.writeInteger(mode_);
}

void TTextFile::open()
{
    guarded("TTextFile.open: ", [this] {
        if (path_.empty())
            throw IOException("Missing filename, can't write to stdout.");
        // Append and write refuse an existing read-only file before any handle is made; a missing
        // file is left for the handle to create.
        if (mode_ != readMode && platform::fileExists(path_) && platform::isReadOnly(path_))
            throw IOException("Try to write read only file '" + path_ + "'.");
        using Handle = platform::TextFileHandle;
        switch (mode_) {
        case appendMode:
            file_ = std::make_unique<Handle>(path_, Handle::Mode::Append);
            break;
        case readMode:
            // Only reading checks that the file exists; append and write have no such check here.
            if (!platform::fileExists(path_))
                throw IOException("File '" + path_ + "' does not exist.");
            file_ = std::make_unique<Handle>(path_, Handle::Mode::Read);
            break;
        case writeMode:
            file_ = std::make_unique<Handle>(path_, Handle::Mode::Write);
            break;
        default:
            // A stored object may carry any number; opening nothing would
            // leave a file that fails on first use.
            throw IOException("Unknown mode " + std::to_string(mode_) + ".");
        }
        // Set only after the handle was made, so a failed open leaves opened_ false and the
        // destructor does not call close.
        opened_ = true;
        lineNumber_ = 1;
    });
}

void TTextFile::write(const std::string& text)
{
    guarded("TTextFile.write: ", [&] { handle().write(text); });
}

void TTextFile::writeln(const std::string& text)
{
    guarded("TTextFile.writeln: ", [&] { handle().writeLine(text); });
    // Counted only after the line was written; a failing writeln throws first and leaves the count
    // unchanged.
    ++lineNumber_;
}

std::string TTextFile::read()
{
    return guarded("TTextFile.read: ", [&] { return handle().readToLineEnd(); });
}

std::string TTextFile::readln()
{
    std::string line = guarded("TTextFile.readln: ", [&] { return handle().readLine(); });
    ++lineNumber_;
    return line;
}

bool TTextFile::eof()
{
    return guarded("TTextFile.eof: ", [&] { return handle().eof(); });
}

std::unique_ptr<TStringCollection> TTextFile::readLines(int32_t count)
{
    // On a failure the lines read so far are released with the collection.
    auto lines = std::make_unique<TStringCollection>();
    guarded("TTextFile.readLines: ", [&] {
        // Each line goes through readln, so lineNumber_ grows with every line read; count 0 reads
        // nothing and a negative count reads to the end.
        while (!eof() && (count < 0 || lines->size() < count))
            lines->add(readln());
    });
    return lines;
}

std::unique_ptr<TStringCollection> TTextFile::readAll()
{
    return readLines(-1);
}

void TTextFile::close()
{
    if (!file_)
        return;
    // The handle is moved out before closing, so even when close throws the object has no file
    // left and a later close returns at once.
    std::unique_ptr<platform::TextFileHandle> file = std::move(file_);
    guarded("TTextFile.close: ", [&] { file->close(); });
}

platform::TextFileHandle& TTextFile::handle()
{
    if (!file_)
        throw EInOutError("File not open");
    return *file_;
}
