#pragma once

#include "basis/TPObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class TextFileHandle;
}

class TStringCollection;

// A line-oriented text file, open from construction to destruction. Every
// failure of the file system is raised as IOException whose message starts
// with the class and operation ("TTextFile.readln: " + cause).
//
// Stored in an object file as its path (string) and mode (integer).
class TTextFile : public TPObject {
public:
    RAVELIN_CLASS_NAME(TTextFile)

    // The stored mode numbers.
    enum Mode : int32_t {
        appendMode = 0, // open an existing file and write at its end
        readMode = 1,   // read an existing file
        writeMode = 2,  // create the file or truncate it
    };

    // For the class registry only: an unopened file (empty path, writeMode).
    TTextFile();
    // Sets path and mode and opens the file. IOException "TTextFile.open: "
    // + cause when that fails.
    TTextFile(const std::string& path, int32_t mode);
    // Closes the file when it was opened. A failure to close cannot leave a
    // destructor; call close() first where it must be seen.
    ~TTextFile() override;

    // The persistent-object constructors: restore path and mode from a
    // stored object, then open.
    static std::unique_ptr<TTextFile> createFromFile(const std::string& fileName);
    static std::unique_ptr<TTextFile> createFromFile(TFile& file);

    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

    const std::string& path() const { return path_; }
    int32_t mode() const { return mode_; }
    // 1 after opening; one more after every writeln and readln.
    int32_t lineNumber() const { return lineNumber_; }
    bool opened() const { return opened_; }

    // The text without a line end.
    void write(const std::string& text);
    // The text and a line end.
    void writeln(const std::string& text);
    // The rest of the current line, without moving past its end.
    std::string read();
    // The rest of the current line; moves to the start of the next line.
    std::string readln();
    bool eof();
    // Lines read with readln while not at the end, at most count of them
    // (count < 0: all). The caller owns the result.
    std::unique_ptr<TStringCollection> readLines(int32_t count);
    std::unique_ptr<TStringCollection> readAll();

    // Closes the file now and reports a failure (buffered text that could
    // not be written) as IOException "TTextFile.close: " + cause. Afterwards
    // the file is closed and every other operation fails.
    void close();

private:
    void open();
    // The open file; EInOutError "File not open" when there is none.
    platform::TextFileHandle& handle();

    std::unique_ptr<platform::TextFileHandle> file_;
    std::string path_;
    int32_t lineNumber_ = 0;
    int32_t mode_ = writeMode;
    bool opened_ = false;
};
