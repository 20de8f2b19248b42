#pragma once

#include "debug/TDebugObject.h"
#include "debug/TDebugReaders.h"
#include "debug/TDebugWriters.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class TProperties;

// A list a channel owns for its whole life: made with the channel, never
// null, and neither handed over nor replaced from outside. Callers reach
// the list through it as through a pointer.
template <class List>
class TChannelList {
public:
    TChannelList() : list_(std::make_unique<List>()) {}
    TChannelList(const TChannelList&) = delete;
    TChannelList& operator=(const TChannelList&) = delete;

    List* operator->() const { return list_.get(); }
    List& operator*() const { return *list_; }
    List* get() const { return list_.get(); }

private:
    const std::unique_ptr<List> list_;
};

// A named debug channel. It decides by its levels whether a report is
// written at all, turns it into a log entry and offers the entry to its
// writers. It is configured once, when it is made, from "debug.properties"
// in the executable's directory: for a channel N and a key K the value of
// "N.K", else of "system.K", else the built-in default:
//
//   debug.errorlevel           integer  4      errorLevel
//   debug.tracelevel           integer  5      traceLevel
//   debug.verbosemode          integer  3      verboseMode (display flags)
//   debug.errorsystemout       boolean  true   standard output for errors
//   debug.tracesystemout       boolean  true   standard output for traces
//   debug.errorfile            file     none   text file for errors
//   debug.binary-errorfile     file     none   binary log for errors (+ reader)
//   debug.tracefile            file     none   text file for traces
//   debug.binary-tracefile     file     none   binary log for traces (+ reader)
//   debug.mail.enabled         boolean  false  the two mail writers
//
// An integer or boolean that is present but malformed counts as absent; a
// file key present with an empty value switches its writer off even when
// the "system." key names a file.
//
// Nothing a channel does lets an exception out to its caller: failures of
// its own are reported through internalError.
class TChannel : public TDebugObject {
public:
    RAVELIN_CLASS_NAME(TChannel)

    // Makes the lists, reads the configuration (refresh) and, with display
    // flag 4, starts the reference time.
    explicit TChannel(const std::string& name);
    ~TChannel() override;

    int32_t errorLevel = 4;
    int32_t traceLevel = 5;
    int32_t verboseMode = 3;
    // As first requested, letter case kept: the prefix of the channel's
    // configuration keys and the source of its entries.
    std::string name;
    TChannelList<TDebugWriters> traceWriters;
    TChannelList<TDebugWriters> errorWriters;
    TChannelList<TDebugReaders> readers;
    // The start time given to every entry; with display flag 4 it moves to
    // the time of each entry made, so entries show the time since the last.
    TDateTime referenceTime = 0;

    // Reads "debug.properties" and rebuilds the writers and readers. On any
    // failure it reports "TChannel.refresh" and falls back to one standard
    // output writer for traces and one for errors, levels 4 and 5 and
    // display flags 3, without readers. A failure of the mail writers alone
    // (a mail setting that cannot be used) keeps every other writer: it is
    // reported once per process as an information dialog, "Mail is off: "
    // and the problem, naming the file and the setting.
    void refresh() noexcept;
    // Releases every writer and reader ("TChannel.clear" on failure).
    void clear() noexcept;

    // A trace report, written when level <= traceLevel.
    void trace(const std::string& text) noexcept;
    void trace(const std::string& text, int32_t level) noexcept;
    // The same, also offered to extraWriter (which stays the caller's).
    void trace(const std::string& text, int32_t level, TDebugWriter* extraWriter) noexcept;

    // An error report, written when level <= errorLevel. exception may be null.
    void error(const std::exception* exception, const std::string& text, int32_t level) noexcept;
    void error(const std::exception* exception, const std::string& text,
               TDebugWriter* extraWriter, int32_t level) noexcept;

    // The steps of refresh.
    void readLevels(const TProperties& properties);
    void createFileWriters(const TProperties& properties);
    void createMailWriters(const TProperties& properties);

    // The value of key K for this channel: "name.K", else "system.K", else
    // the default.
    int32_t integerSetting(const TProperties& properties, const std::string& key,
                           int32_t defaultValue) const;
    bool booleanSetting(const TProperties& properties, const std::string& key,
                        bool defaultValue) const;
    std::string stringSetting(const TProperties& properties, const std::string& key,
                              const std::string& defaultValue) const;

    // Adds the channel's error mail writer to errorWriters and its trace
    // mail writer to traceWriters. The mail module's start-up installs one
    // with setMailWritersFactory (debug/TChannelPool.h).
    using MailWritersFactory = void (*)(TChannel& channel, const TProperties& properties);

    // "debug.properties" in the directory the logging module's start-up was
    // given (debug/TChannelPool.h), else in the executable's directory.
    static std::string configurationFileName();

private:
    friend void setMailWritersFactory(MailWritersFactory factory) noexcept;
    // Until a mail module has filled it in, a channel whose
    // "debug.mail.enabled" is true cannot create its mail writers and falls
    // back like any channel whose writers cannot be made.
    static MailWritersFactory mailWritersFactory;

    void fallBack() noexcept;
    static void reportMailProblem(const std::string& text) noexcept;
    // Moves the reference time on (display flag 4), then offers the entry
    // to the writers and to the extra writer.
    void deliver(const TDebugEntry& entry, TDebugWriters& writers, TDebugWriter* extraWriter);
};
