/*
 * Configures a named debug channel from its properties file and routes its reports to writers.
 * Construction calls refresh, which empties the lists, reads the levels, builds the file writers
 * and, when enabled, the mail writers; a failure there drops the channel to fallBack's standard
 * output writers. trace and error filter by level, build an entry stamped with referenceTime and
 * hand it to deliver, which moves referenceTime on and writes. Each public entry point runs its
 * work inside guarded, whose name argument is what a failure is reported under.
 */
#include "debug/TChannel.h"

#include "basis/Exceptions.h"
#include "basis/TProperties.h"
#include "basis/TSystem.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReader.h"
#include "debug/TDebugWriter.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"

#include <memory>
#include <set>

// Null until setMailWritersFactory, the friend declared in the header, installs a factory; refresh
// checks it before using mail.
TChannel::MailWritersFactory TChannel::mailWritersFactory = nullptr;

TChannel::TChannel(const std::string& name) : name(name)
{
    // refresh comes first because verboseMode is read from the configuration; under fallBack's
    // flags 3 the showElapsed bit 4 is clear and referenceTime stays 0.
    refresh();
    if (verboseMode & TDebugEntry::showElapsed)
        referenceTime = platform::now();
}

TChannel::~TChannel() = default;

std::string TChannel::configurationFileName()
{
    const std::string& configured = debugConfigurationDirectory();
    // The file name is a plain concatenation, so whichever directory is used must already end in
    // its separator.
    const std::string directory = configured.empty() ? TSystem::applicationDirectory() : configured;
    return directory + "debug.properties";
}

int32_t TChannel::integerSetting(const TProperties& properties, const std::string& key,
                                 int32_t defaultValue) const
{
    // The inner lookup supplies the fallback: for channel "time-check" and key "debug.tracelevel",
    // "time-check.debug.tracelevel" is tried, then "system.debug.tracelevel", then defaultValue.
    return properties.getInteger(name + "." + key,
                                 properties.getInteger("system." + key, defaultValue));
}

bool TChannel::booleanSetting(const TProperties& properties, const std::string& key,
                              bool defaultValue) const
{
    return properties.getBoolean(name + "." + key,
                                 properties.getBoolean("system." + key, defaultValue));
}

std::string TChannel::stringSetting(const TProperties& properties, const std::string& key,
                                    const std::string& defaultValue) const
{
    return properties.getProperty(name + "." + key,
                                  properties.getProperty("system." + key, defaultValue));
}

void TChannel::refresh() noexcept
{
    std::unique_ptr<TProperties> properties;
    bool mail = false;
    // configured is false when anything inside the lambda threw, including the properties file
    // failing to load; properties stays alive past the block for the mail step below.
    const bool configured = guarded("TChannel.refresh", [&] {
        properties = std::make_unique<TProperties>(configurationFileName());
        // Emptying the lists first makes a refresh replace the writers of an earlier configuration
        // instead of adding to them.
        clear();
        readLevels(*properties);
        createFileWriters(*properties);
        mail = booleanSetting(*properties, "debug.mail.enabled", false);
        // A program without the mail module cannot mail at all: that is a
        // failure of the channel, which falls back.
        if (mail && mailWritersFactory == nullptr)
            createMailWriters(*properties);
    });
    // With mail enabled and no factory, createMailWriters ran inside the guarded block and its
    // CreateException makes configured false, so the whole channel falls back; with a factory, the
    // mail writers are built below, outside guarded.
    if (!configured) {
        fallBack();
        return;
    }
    if (!mail)
        return;
    // A mail setting that cannot be used (an unreadable "system.properties",
    // a sender without "@") costs the channel its mail writers, never the
    // others: those stay, and the problem is reported once per process.
    try {
        // Any exception here is caught locally, so the level settings and file writers already
        // made stay in place.
        createMailWriters(*properties);
    } catch (const std::exception& e) {
        reportMailProblem(platform::exceptionMessage(e));
    } catch (...) {
        reportMailProblem("unknown failure");
    }
}

void TChannel::reportMailProblem(const std::string& text) noexcept
{
    try {
        // The static set makes each distinct problem text show its dialog once per process,
        // however many channels or refreshes meet it.
        static std::set<std::string> reported;
        if (reported.insert(text).second)
            platform::showInformationDialog("Mail is off: " + text);
    } catch (...) {
    }
}

void TChannel::fallBack() noexcept
{
    // Failures while clearing or adding the standard output writers are swallowed, so the levels
    // below are still set either way.
    try {
        clear();
        traceWriters->add(std::make_unique<TSystemOutWriter>());
        errorWriters->add(std::make_unique<TSystemOutWriter>());
    } catch (...) {
    }
    // The same values readLevels uses as its defaults.
    errorLevel = 4;
    traceLevel = 5;
    verboseMode = 3;
}

void TChannel::clear() noexcept
{
    guarded("TChannel.clear", [this] {
        traceWriters->clear();
        errorWriters->clear();
        readers->clear();
    });
}

void TChannel::readLevels(const TProperties& properties)
{
    errorLevel = integerSetting(properties, "debug.errorlevel", 4);
    traceLevel = integerSetting(properties, "debug.tracelevel", 5);
    verboseMode = integerSetting(properties, "debug.verbosemode", 3);
    // Both standard output keys default to true, so a configuration without them still prints
    // errors and traces.
    if (booleanSetting(properties, "debug.errorsystemout", true))
        errorWriters->add(std::make_unique<TSystemOutWriter>());
    if (booleanSetting(properties, "debug.tracesystemout", true))
        traceWriters->add(std::make_unique<TSystemOutWriter>());
}

void TChannel::createFileWriters(const TProperties& properties)
{
    const std::string errorFile = stringSetting(properties, "debug.errorfile", "");
    if (!errorFile.empty())
        errorWriters->add(std::make_unique<TTextWriter>(errorFile));
    const std::string binaryErrorFile = stringSetting(properties, "debug.binary-errorfile", "");
    if (!binaryErrorFile.empty()) {
        // A binary log also gets a reader over the same file name, which clear releases along with
        // the writers.
        errorWriters->add(std::make_unique<TBinaryWriter>(binaryErrorFile));
        readers->add(std::make_unique<TBinaryReader>(binaryErrorFile));
    }
    const std::string traceFile = stringSetting(properties, "debug.tracefile", "");
    if (!traceFile.empty())
        traceWriters->add(std::make_unique<TTextWriter>(traceFile));
    const std::string binaryTraceFile = stringSetting(properties, "debug.binary-tracefile", "");
    if (!binaryTraceFile.empty()) {
        traceWriters->add(std::make_unique<TBinaryWriter>(binaryTraceFile));
        readers->add(std::make_unique<TBinaryReader>(binaryTraceFile));
    }
}

void TChannel::createMailWriters(const TProperties& properties)
{
    // The mail writers live in the mail module, which fills the factory in
    // at its start-up. Without it a channel cannot mail, and must not
    // pretend to: it falls back like any channel whose writers cannot be
    // made.
    if (mailWritersFactory == nullptr)
        throw CreateException("TChannel.createMailWriters: No mail module to create the mail "
                              "writers of channel " + name + ".");
    mailWritersFactory(*this, properties);
}

void TChannel::deliver(const TDebugEntry& entry, TDebugWriters& writers,
                       TDebugWriter* extraWriter)
{
    // The entry has taken the previous reference time; the next one starts
    // from this entry.
    if (verboseMode & TDebugEntry::showElapsed)
        referenceTime = entry.time;
    writers.write(entry);
    if (extraWriter != nullptr)
        extraWriter->write(entry);
}

void TChannel::trace(const std::string& text) noexcept
{
    trace(text, 0, nullptr);
}

void TChannel::trace(const std::string& text, int32_t level) noexcept
{
    trace(text, level, nullptr);
}

void TChannel::trace(const std::string& text, int32_t level, TDebugWriter* extraWriter) noexcept
{
    // The level test comes before guarded, so a filtered-out trace builds no entry and leaves
    // referenceTime where it was.
    if (level > traceLevel)
        return;
    guarded("TChannel.trace", [&] {
        const TTraceEntry entry(text, name, verboseMode, level, referenceTime);
        deliver(entry, *traceWriters, extraWriter);
    });
}

void TChannel::error(const std::exception* exception, const std::string& text,
                     int32_t level) noexcept
{
    error(exception, text, nullptr, level);
}

void TChannel::error(const std::exception* exception, const std::string& text,
                     TDebugWriter* extraWriter, int32_t level) noexcept
{
    // As for traces, an error above errorLevel is dropped before the system error code is read or
    // an entry is built.
    if (level > errorLevel)
        return;
    guarded("TChannel.error", [&] {
        // A last error code of 0 is no error, and "Success" no message.
        const int code = platform::lastErrorCode();
        const std::string systemMessage = code != 0 ? platform::systemMessage(code) : std::string();
        const TErrorEntry entry(exception, systemMessage, level, text, name, verboseMode,
                                referenceTime);
        deliver(entry, *errorWriters, extraWriter);
    });
}
