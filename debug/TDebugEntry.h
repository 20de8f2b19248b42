#pragma once

#include "basis/TPObject.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

// One event reported to a debug channel: a trace message or an error.
// Entries are persistent so that a binary log file can hold them. Their text
// form starts with a prefix chosen by the display flags:
//
//   flag 1  the time stamp "DD.MM.YYYY HH:MM:SS.mmm" and a blank
//   flag 2  the source (the channel's name)
//   flag 4  " (" + milliseconds from startTime to time + " ms)"
//
// followed by ": " in every case. Other bits are ignored.
//
// Record of one entry inside its frame, in this order (trace and plain
// entries stop after the time):
//
//   string  message
//   string  source
//   int32   flags
//   int32   level
//   double  startTime
//   double  time
//   string  exceptionMessage   (error entries only)
//   string  exceptionClass     (error entries only)
//   string  systemMessage      (error entries only)
class TDebugEntry : public TPObject {
public:
    RAVELIN_CLASS_NAME(TDebugEntry)

    enum DisplayFlag : int32_t { showTime = 1, showSource = 2, showElapsed = 4 };

    // An empty entry, every field zero, for reading back from a file.
    TDebugEntry() = default;
    // An entry made now.
    TDebugEntry(const std::string& message, const std::string& source, int32_t flags,
                int32_t level, TDateTime startTime);
    // init(), then the six fields. A failure while the strings are set is
    // raised as CreateException "TDebugEntry.create: (" + class + ") " + message.
    TDebugEntry(const std::string& message, const std::string& source, int32_t flags,
                int32_t level, TDateTime startTime, TDateTime time);

    std::string source;
    std::string message;
    TDateTime time = 0;
    TDateTime startTime = 0;
    int32_t flags = 0;
    int32_t level = 0;

    // DD.MM.YYYY HH:MM:SS.mmm
    virtual std::string timeToString(TDateTime dateTime) const;

    // Empties the strings, zeroes flags and level, and sets both times to now.
    void init() override;
    // The prefix of the text form; trace and error entries add to it.
    std::string toString() const override;
    std::unique_ptr<TMappedObject> clone() const override;
    // A copy of the same class, typed as an entry.
    std::unique_ptr<TDebugEntry> cloneEntry() const;

    void writeData(TFile& file) override;
    void readData(TFile& file) override;

    // The text without tabs, carriage returns and line feeds.
    static std::string flatten(const std::string& text);

    // Milliseconds from startTime to time; 0 unless startTime is earlier.
    int32_t elapsedMilliseconds() const;

protected:
    // Copies every field of `other` into this entry.
    virtual void copyFrom(const TDebugEntry& other);
    virtual std::unique_ptr<TDebugEntry> newEmpty() const;
};

class TTraceEntry : public TDebugEntry {
public:
    RAVELIN_CLASS_NAME(TTraceEntry)

    using TDebugEntry::TDebugEntry;

    // The prefix followed by the message.
    std::string toString() const override;

protected:
    std::unique_ptr<TDebugEntry> newEmpty() const override;
};

// An error report; its level says how bad it is (see levelLabel).
class TErrorEntry : public TDebugEntry {
public:
    RAVELIN_CLASS_NAME(TErrorEntry)

    TErrorEntry() = default;
    // The exception's class name and message, both empty without one; made now.
    TErrorEntry(const std::exception* exception, const std::string& systemMessage, int32_t level,
                const std::string& message, const std::string& source, int32_t flags,
                TDateTime startTime);
    // Made now.
    TErrorEntry(const std::string& exceptionMessage, const std::string& exceptionClass,
                const std::string& systemMessage, int32_t level, const std::string& message,
                const std::string& source, int32_t flags, TDateTime startTime);
    // A failure while the strings are set is raised as CreateException
    // "TErrorEntry.create: (" + class + ") " + message.
    TErrorEntry(const std::string& exceptionMessage, const std::string& exceptionClass,
                const std::string& systemMessage, int32_t level, const std::string& message,
                const std::string& source, int32_t flags, TDateTime startTime, TDateTime time);

    std::string exceptionClass;
    std::string exceptionMessage;
    std::string systemMessage;

    void init() override;
    // Lines ended by CR LF, always finishing with an empty line:
    //   prefix + level label + message
    //   (empty line, when there is an exception class or a system message)
    //   \texception / \tclass: ... / \tmessage: ...   (with an exception class)
    //   \tsystem message: ...                          (with a system message)
    //   (empty line)
    std::string toString() const override;

    void writeData(TFile& file) override;
    void readData(TFile& file) override;

    // "NO ERROR: ", "FATAL ERROR: ", "ERROR: ", "WARNING: ", "ERROR NOTICE: "
    // for levels 0 to 4, "-UNKNOWN ERROR- " for every other value.
    static const char* levelLabel(int32_t level);

protected:
    void copyFrom(const TDebugEntry& other) override;
    std::unique_ptr<TDebugEntry> newEmpty() const override;
};
