/*
 * Reads a properties text file into the string table. Each line is trimmed, blank lines and those
 * starting with # or // are ignored, and the rest are split into a key and a TString value. The
 * getters look a key up and convert its text, raising IllegalPropertyValueException when it does
 * not convert; the overloads with a default answer the default instead. The default file is named
 * after the running executable.
 */
#include "basis/TProperties.h"

#include "basis/Exceptions.h"
#include "basis/TString.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/Text.h"

#include <algorithm>
#include <string>
#include <vector>

TProperties::TProperties(const std::string& fileName)
{
    load(fileName);
}

void TProperties::load(const std::string& fileName)
{
    // Existence is checked before clear, so a missing file raises and the properties already
    // loaded are kept.
    if (!platform::fileExists(fileName))
        throw InvalidPropertiesException("TProperty: Textfile: " + fileName + " does not exist.");
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Read);
    clear();

    // Lines end in LF, optionally after a CR; a last line needs no end.
    // Reading stops at the size the file had when it was opened, so a file
    // that keeps growing cannot make the line grow forever.
    const int64_t size = file.size();
    int64_t done = 0;
    std::vector<char> chunk(64 * 1024);
    std::string line;
    while (done < size) {
        // Each read asks for at most one chunk and never for more than the bytes left up to the
        // size the file had when opened.
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(chunk.size())));
        const size_t got = file.read(chunk.data(), want);
        if (got == 0)
            break;
        done += static_cast<int64_t>(got);
        for (size_t i = 0; i < got; ++i) {
            // A CR directly before the LF is dropped, so CRLF files give the same keys and values
            // as LF files.
            if (chunk[i] == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                parseLine(line);
                line.clear();
            } else {
                line.push_back(chunk[i]);
            }
        }
    }
    // A last line without an LF is parsed too; a file ending in LF leaves line empty here.
    if (!line.empty()) {
        if (line.back() == '\r')
            line.pop_back();
        parseLine(line);
    }
}

void TProperties::parseLine(const std::string& rawLine)
{
    // Trimming first means that blanks before "#" still mark a comment line.
    const std::string line = platform::trimmed(rawLine);
    if (line.empty())
        return;
    if (line[0] == '#' || line.compare(0, 2, "//") == 0)
        return;

    // key: up to the first blank, "=" or TAB
    size_t position = line.find_first_of(" =\t");
    const std::string key = line.substr(0, position);
    // separator: blanks and TABs with at most one "="
    bool equalsSeen = false;
    // Example: "port = 80" gives key "port"; the blank, "=" and blank are skipped, and the value
    // is "80". "a==b" gives value "=b", because only one "=" belongs to the separator. A line with
    // no separator becomes the whole key, with an empty value.
    while (position < line.size()) {
        const char c = line[position];
        if (c == ' ' || c == '\t')
            ++position;
        else if (c == '=' && !equalsSeen) {
            equalsSeen = true;
            ++position;
        } else
            break;
    }
    const std::string value = position < line.size() ? line.substr(position) : std::string();

    // The first occurrence of a key wins.
    if (!containsKey(key)) {
        std::unique_ptr<TMappedObject> previous = put(key, new TString(value));
        (void)previous;
    }
}

std::string TProperties::defaultFileName(const std::string& executablePath)
{
    const size_t slash = executablePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = executablePath.rfind('.');
    // The dot must lie in the file name: "/opt/a.b/tool" has its last dot in a directory and gives
    // "/opt/a.b/tool.properties", while "/opt/tool.bin" gives "/opt/tool.properties".
    if (dot != std::string::npos && dot >= nameStart)
        return executablePath.substr(0, dot) + ".properties";
    return executablePath + ".properties";
}

void TProperties::loadDefault()
{
    load(defaultFileName(platform::executablePath()));
}

std::string TProperties::getProperty(const std::string& key) const
{
    // A table read back from an object file may hold a key without value
    // (one that was no persistent object when it was stored): it reads as
    // the empty value.
    const TMappedObject* value = get(key);
    return value ? value->toString() : std::string();
}

std::string TProperties::getProperty(const std::string& key, const std::string& defaultValue) const
{
    // Only InvalidKeyException, raised for a missing key, yields the default; other failures
    // propagate.
    try {
        return getProperty(key);
    } catch (const InvalidKeyException&) {
        return defaultValue;
    }
}

int32_t TProperties::getInteger(const std::string& key) const
{
    const std::string value = getProperty(key);
    try {
        return platform::strToInt(value);
    } catch (const std::exception&) {
        throw IllegalPropertyValueException("TProperties: Key: " + key + " no integer value.");
    }
}

int32_t TProperties::getInteger(const std::string& key, int32_t defaultValue) const
{
    try {
        // Unlike the getProperty overload with a default, any std::exception from getInteger gives
        // the default.
        return getInteger(key);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

double TProperties::getDouble(const std::string& key) const
{
    const std::string value = getProperty(key);
    try {
        return platform::strToFloat(value);
    } catch (const std::exception&) {
        throw IllegalPropertyValueException("TProperties: Key: " + key +
                                            " no double value, decimal seperator is: '" +
                                            platform::formatSettings().decimalSeparator + "'.");
    }
}

bool TProperties::getBoolean(const std::string& key) const
{
    // The comparison uses the upper-cased value, so "true", "True" and "TRUE" all read as true;
    // any other text raises.
    const std::string value = platform::upperCase(getProperty(key));
    if (value == "TRUE")
        return true;
    if (value == "FALSE")
        return false;
    throw IllegalPropertyValueException("TProperties: Key: " + key + " no boolean value.");
}

bool TProperties::getBoolean(const std::string& key, bool defaultValue) const
{
    try {
        return getBoolean(key);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

std::unique_ptr<TString> TProperties::getTString(const std::string& key) const
{
    return std::make_unique<TString>(getProperty(key));
}

TDateTime TProperties::getDateTime(const std::string& key) const
{
    const std::string value = getProperty(key);
    try {
        return platform::strToTime(value);
    } catch (const std::exception&) {
        throw IllegalPropertyValueException("TProperties: Key: " + key +
                                            " no TDateTime value, format: " +
                                            platform::formatSettings().longTimeFormat + ".");
    }
}

bool TProperties::contains(const std::string& text) const
{
    // The text is wrapped in a TString so that THashtable::contains can call each stored value's
    // equals with it.
    const TString probe(text);
    return THashtable::contains(&probe);
}
