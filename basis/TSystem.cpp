#include "basis/TSystem.h"

#include "basis/TProperties.h"
#include "platform/Files.h"

std::string TSystem::applicationDirectory()
{
    return platform::executableDirectory();
}

std::string TSystem::getProperty(const std::string& key, const std::string& defaultValue)
{
    // Read anew every time, so that a changed file counts at once.
    try {
        const TProperties properties("system.properties");
        return properties.getProperty(key, defaultValue);
    } catch (...) {
        return std::string();
    }
}
