#include "debug/TChannelPool.h"

#include "basis/THashtable.h"
#include "basis/TString.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"
#include "platform/Text.h"

TChannelPool* channelPool = nullptr;
TDialogWriter* dialogWriter = nullptr;
TSystemOutWriter* systemOutWriter = nullptr;
TListWriter* listWriter = nullptr;

namespace {

std::string& configurationDirectory()
{
    static std::string directory;
    return directory;
}

} // namespace

using platform::lowerCase;

TChannelPool::TChannelPool() : channels(std::make_unique<THashtable>(true)) {}

TChannelPool::~TChannelPool() = default;

TChannel* TChannelPool::getChannel(const std::string& name)
{
    if (channelPool == nullptr)
        channelPool = new TChannelPool();
    return channelPool->findOrCreate(name);
}

TChannel* TChannelPool::findOrCreate(const std::string& name)
{
    const std::string key = lowerCase(name);
    const TString probe(key);
    if (channels->containsKey(&probe))
        return static_cast<TChannel*>(channels->get(&probe));
    auto channel = std::make_unique<TChannel>(name);
    // Making the channel may have shown a modal dialog (a configuration it
    // could not read), and the dialog's message loop may have asked for the
    // same channel meanwhile. The one made first stays: callers may already
    // hold it, and storing a second under the key would free it.
    if (channels->containsKey(&probe))
        return static_cast<TChannel*>(channels->get(&probe));
    TChannel* result = channel.get();
    auto keyObject = std::make_unique<TString>(key);
    // The table takes key and channel only when the put succeeds.
    channels->put(keyObject.get(), channel.get());
    keyObject.release();
    channel.release();
    return result;
}

void startDebugModule(const std::string& directory)
{
    configurationDirectory() = directory;
    registerDebugEntryClasses();
    if (dialogWriter == nullptr)
        dialogWriter = new TDialogWriter();
    if (systemOutWriter == nullptr)
        systemOutWriter = new TSystemOutWriter();
    if (listWriter == nullptr)
        listWriter = new TListWriter();
}

bool debugModuleStarted() noexcept
{
    return dialogWriter != nullptr && systemOutWriter != nullptr && listWriter != nullptr;
}

void setMailWritersFactory(TChannel::MailWritersFactory factory) noexcept
{
    TChannel::mailWritersFactory = factory;
}

const std::string& debugConfigurationDirectory() noexcept
{
    return configurationDirectory();
}

void stopDebugModule() noexcept
{
    releaseDebugGlobals();
    setMailWritersFactory(nullptr);
    configurationDirectory().clear();
}

void releaseDebugGlobals() noexcept
{
    // The pool first, with every channel and its writers and readers; then
    // the shared writers, the list writer with the entries it holds.
    delete channelPool;
    channelPool = nullptr;
    delete dialogWriter;
    dialogWriter = nullptr;
    delete systemOutWriter;
    systemOutWriter = nullptr;
    delete listWriter;
    listWriter = nullptr;
}

