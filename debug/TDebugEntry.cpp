/*
 * Entries hold the fields of one logged event and give them a text form and a binary record. The
 * constructors delegate down to the one taking both times, which runs init and then sets every
 * field; the shorter ones take the time from the clock. Copying goes through cloneEntry: the
 * virtual newEmpty makes an empty object of the same class and the virtual copyFrom fills it in,
 * so an error entry keeps its three extra strings. TTraceEntry and TErrorEntry build their text on
 * the base prefix, and TErrorEntry writes and reads its strings after the base record.
 */
#include "debug/TDebugEntry.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "basis/TString.h"
#include "basis/TTDateTime.h"

namespace {

const char* const lineEnd = "\r\n";

} // namespace

// ---------------------------------------------------------------- TDebugEntry

TDebugEntry::TDebugEntry(const std::string& message, const std::string& source, int32_t flags,
                         int32_t level, TDateTime startTime)
    : TDebugEntry(message, source, flags, level, startTime, platform::now())
{
}

TDebugEntry::TDebugEntry(const std::string& message, const std::string& source, int32_t flags,
                         int32_t level, TDateTime startTime, TDateTime time)
{
    // Qualified, so only the common fields are reset here, even for an error entry. The clock is
    // read, but both times are overwritten at the end of this constructor.
    TDebugEntry::init();
    try {
        this->message = message;
        this->source = source;
    } catch (const std::exception& e) {
        // Only the two string assignments can fail here, for instance when memory runs out; the
        // remaining fields are plain values.
        throw CreateException(platform::wrapMessage("TDebugEntry.create: ", e));
    }
    this->flags = flags;
    this->level = level;
    this->startTime = startTime;
    this->time = time;
}

std::string TDebugEntry::timeToString(TDateTime dateTime) const
{
    const platform::DateTimeParts p = platform::decodeDateTime(dateTime);
    std::string text;
    // The usual result is 23 characters: 2+1+2+1+4 for the date, a blank, then 2+1+2+1+2+1+3 for
    // the time. A wider year only makes the string grow past this reservation.
    text.reserve(23);
    text += TString::zeroPad(p.day, 2);
    text += '.';
    text += TString::zeroPad(p.month, 2);
    text += '.';
    text += TString::zeroPad(p.year, 4);
    text += ' ';
    text += TString::zeroPad(p.hour, 2);
    text += ':';
    text += TString::zeroPad(p.minute, 2);
    text += ':';
    text += TString::zeroPad(p.second, 2);
    text += '.';
    text += TString::zeroPad(p.millisecond, 3);
    return text;
}

void TDebugEntry::init()
{
    TPObject::init();
    message.clear();
    source.clear();
    flags = 0;
    level = 0;
    // Both times get the same clock reading, so a freshly initialised entry has no elapsed time.
    time = startTime = platform::now();
}

int32_t TDebugEntry::elapsedMilliseconds() const
{
    return TTDateTime::millisecondsBetween(time, startTime);
}

std::string TDebugEntry::toString() const
{
    std::string text;
    if (flags & showTime) {
        text += timeToString(time);
        text += ' ';
    }
    // The source follows the time stamp directly, and the elapsed part is added even without a
    // source: flags 6 with source "net" and 250 ms give "net (250 ms): ", while flags 0 give just
    // ": ".
    if (flags & showSource)
        text += source;
    if (flags & showElapsed)
        text += " (" + std::to_string(elapsedMilliseconds()) + " ms)";
    text += ": ";
    return text;
}

std::unique_ptr<TMappedObject> TDebugEntry::clone() const
{
    return cloneEntry();
}

std::unique_ptr<TDebugEntry> TDebugEntry::cloneEntry() const
{
    // newEmpty is virtual, so the copy has the class of this entry, and copyFrom then fills in
    // whatever that class holds.
    std::unique_ptr<TDebugEntry> copy = newEmpty();
    copy->copyFrom(*this);
    return copy;
}

std::unique_ptr<TDebugEntry> TDebugEntry::newEmpty() const
{
    return std::make_unique<TDebugEntry>();
}

void TDebugEntry::copyFrom(const TDebugEntry& other)
{
    source = other.source;
    message = other.message;
    time = other.time;
    startTime = other.startTime;
    flags = other.flags;
    level = other.level;
}

// Must stay in step with readData, which reads the same fields in the same order.
void TDebugEntry::writeData(TFile& file)
{
    file.writeString(message);
    file.writeString(source);
    file.writeInteger(flags);
    file.writeInteger(level);
    file.writeDouble(startTime);
    file.writeDouble(time);
}

void TDebugEntry::readData(TFile& file)
{
    message = file.readString();
    source = file.readString();
    flags = file.readInteger();
    level = file.readInteger();
    startTime = file.readDouble();
    time = file.readDouble();
}

std::string TDebugEntry::flatten(const std::string& text)
{
    // Tabs go first, then carriage returns, then line feeds, so "a\tb\r\nc" becomes "abc". The
    // error text uses this so that a multi-line message stays on its one tab-indented line.
    return TString::removeChar(TString::removeChar(TString::removeChar(text, '\t'), '\r'), '\n');
}

// ---------------------------------------------------------------- TTraceEntry

std::string TTraceEntry::toString() const
{
    return TDebugEntry::toString() + message;
}

// Lets cloneEntry of a trace entry produce a TTraceEntry rather than a plain entry.
std::unique_ptr<TDebugEntry> TTraceEntry::newEmpty() const
{
    return std::make_unique<TTraceEntry>();
}

// ---------------------------------------------------------------- TErrorEntry

TErrorEntry::TErrorEntry(const std::exception* exception, const std::string& systemMessage,
                         int32_t level, const std::string& message, const std::string& source,
                         int32_t flags, TDateTime startTime)
    : TErrorEntry(exception ? platform::exceptionMessage(*exception) : std::string(),
                  exception ? platform::exceptionClassName(*exception) : std::string(),
                  systemMessage, level, message, source, flags, startTime)
{
}

TErrorEntry::TErrorEntry(const std::string& exceptionMessage, const std::string& exceptionClass,
                         const std::string& systemMessage, int32_t level,
                         const std::string& message, const std::string& source, int32_t flags,
                         TDateTime startTime)
    : TErrorEntry(exceptionMessage, exceptionClass, systemMessage, level, message, source, flags,
                  startTime, platform::now())
{
}

// The base constructor has already run TDebugEntry::init and set the six common fields, so only
// the three error strings are left.
TErrorEntry::TErrorEntry(const std::string& exceptionMessage, const std::string& exceptionClass,
                         const std::string& systemMessage, int32_t level,
                         const std::string& message, const std::string& source, int32_t flags,
                         TDateTime startTime, TDateTime time)
    : TDebugEntry(message, source, flags, level, startTime, time)
{
    try {
        this->exceptionMessage = exceptionMessage;
        this->exceptionClass = exceptionClass;
        this->systemMessage = systemMessage;
    } catch (const std::exception& e) {
        throw CreateException(platform::wrapMessage("TErrorEntry.create: ", e));
    }
}

const char* TErrorEntry::levelLabel(int32_t level)
{
    switch (level) {
    case 0: return "NO ERROR: ";
    case 1: return "FATAL ERROR: ";
    case 2: return "ERROR: ";
    case 3: return "WARNING: ";
    case 4: return "ERROR NOTICE: ";
    default: return "-UNKNOWN ERROR- ";
    }
}

void TErrorEntry::init()
{
    TDebugEntry::init();
    level = 0;
    exceptionClass.clear();
    exceptionMessage.clear();
    systemMessage.clear();
}

std::string TErrorEntry::toString() const
{
    // With level 3, the message "disk full", an exception class and no exception message, the
    // result is the prefix + "WARNING: disk full", then an empty line, "\texception", "\tclass:
    // ..." and a closing empty line, each ended by CR LF.
    std::string text = TDebugEntry::toString() + levelLabel(level) + message + lineEnd;
    if (!exceptionClass.empty() || !systemMessage.empty())
        text += lineEnd;
    if (!exceptionClass.empty()) {
        text += std::string("\texception") + lineEnd;
        text += "\tclass: " + exceptionClass + lineEnd;
        if (!exceptionMessage.empty())
            text += "\tmessage: " + flatten(exceptionMessage) + lineEnd;
    }
    if (!systemMessage.empty())
        text += "\tsystem message: " + flatten(systemMessage) + lineEnd;
    text += lineEnd;
    return text;
}

void TErrorEntry::copyFrom(const TDebugEntry& other)
{
    TDebugEntry::copyFrom(other);
    // When other is not an error entry, only the common fields are copied, and this entry's three
    // error strings keep their values.
    if (const auto* error = dynamic_cast<const TErrorEntry*>(&other)) {
        exceptionClass = error->exceptionClass;
        exceptionMessage = error->exceptionMessage;
        systemMessage = error->systemMessage;
    }
}

std::unique_ptr<TDebugEntry> TErrorEntry::newEmpty() const
{
    return std::make_unique<TErrorEntry>();
}

void TErrorEntry::writeData(TFile& file)
{
    // The base record comes first, so the error strings follow the time in the frame, matching
    // readData below.
    TDebugEntry::writeData(file);
    file.writeString(exceptionMessage);
    file.writeString(exceptionClass);
    file.writeString(systemMessage);
}

void TErrorEntry::readData(TFile& file)
{
    TDebugEntry::readData(file);
    exceptionMessage = file.readString();
    exceptionClass = file.readString();
    systemMessage = file.readString();
}
