#pragma once

#include "debug/TChannel.h"
#include "debug/TDebugObject.h"

#include <memory>
#include <string>

class THashtable;
class TDialogWriter;
class TSystemOutWriter;
class TListWriter;

// Hands out one channel per name, made on first use. Names are looked up
// without regard to letter case; a channel keeps the name it was first
// requested with.
class TChannelPool : public TDebugObject {
public:
    RAVELIN_CLASS_NAME(TChannelPool)

    TChannelPool();
    // Releases every channel.
    ~TChannelPool() override;

    // The channel of that name from the process-wide pool, which is made
    // when there is none. The pool keeps the channel.
    static TChannel* getChannel(const std::string& name);
    // The channel for the lower-cased name, made on first use.
    TChannel* findOrCreate(const std::string& name);

private:
    // Lower-cased name (TString) to TChannel, owning both.
    std::unique_ptr<THashtable> channels;
};

// ---- the logging module's process-wide objects

// Made by the first getChannel.
extern TChannelPool* channelPool;
// Made by the logging module's start-up.
extern TDialogWriter* dialogWriter;
extern TSystemOutWriter* systemOutWriter;
extern TListWriter* listWriter;

// The logging module's start-up: registers the entry classes with the class
// registry and makes dialogWriter, systemOutWriter and listWriter where they
// do not exist. Channels made from then on read "debug.properties" in
// configurationDirectory (ending in "/"; empty: the executable's directory).
// Each program calls it in main, after the foundation library's start-up
// (basis/BasisModule.h) and before the calculation module's; calling it
// again is harmless.
void startDebugModule(const std::string& configurationDirectory = {});
// The directory the start-up was given; empty for the executable's.
const std::string& debugConfigurationDirectory() noexcept;
// Whether the start-up has made the process-wide writers (and they have not
// been released since).
bool debugModuleStarted() noexcept;

// The mail module's start-up fills this in: from then on a channel whose
// "debug.mail.enabled" is true makes its mail writers with the factory.
// Without it such a channel cannot make them and falls back to standard
// output, saying why ("No mail module to create the mail writers of
// channel ..."). A null factory takes it out again.
void setMailWritersFactory(TChannel::MailWritersFactory factory) noexcept;

// The logging module's shut-down: releaseDebugGlobals, where the main
// window has not done it already, and forgets the mail writers' factory and
// the configuration directory.
void stopDebugModule() noexcept;

// Releases, in this order and each only if it exists, channelPool with every
// channel, dialogWriter, systemOutWriter and listWriter, and sets each
// reference to null. No channel may be used afterwards.
void releaseDebugGlobals() noexcept;
