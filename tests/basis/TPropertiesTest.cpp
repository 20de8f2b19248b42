/*
 * Tests for TProperties and TSystem. A parameterized suite checks how each line of a text file
 * becomes a key and value. Other tests cover huge or random input, failed loads, and typed getters
 * that follow the global platform format settings, saved and restored around each getter test. The
 * rest cover keys without values from object files, the default file name next to the executable,
 * and TSystem's key names and per-call reads from the working directory.
 */
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "basis/TProperties.h"
#include "basis/TString.h"
#include "basis/TSystem.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

using testsupport::ChangeDirectory;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Settings = std::map<std::string, std::string>;

// Maps each key to its getProperty text, so two tables can be compared regardless of enumeration
// order.
Settings settingsOf(const TProperties& properties)
{
    Settings result;
    auto keys = properties.keys();
    for (const TMappedObject* key : keys->items())
        result[key->toString()] = properties.getProperty(key->toString());
    return result;
}

// The temporary file is deleted when the function returns, after its settings have been copied
// out.
Settings loadText(const std::string& text)
{
    TempDir dir;
    writeFile(dir.file("p.properties"), text);
    TProperties properties(dir.file("p.properties"));
    return settingsOf(properties);
}

struct SyntaxCase {
    const char* name;
    std::string text;
    Settings expected;
};

class SyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxTest, Loads)
{
    EXPECT_EQ(loadText(GetParam().text), GetParam().expected);
}

using namespace std::string_literals;

// The cases show the rules: a line starting with # or // after blanks is a comment. The key ends
// at the first '=' or blank, and the separator takes blanks, at most one '=', and more blanks.
// Surrounding blanks and control characters are trimmed. The first value of a duplicate key wins,
// and a lone CR is no line end. The s literals keep embedded NUL bytes, and the lambda names each
// case.
INSTANTIATE_TEST_SUITE_P(
    PropertiesFile, SyntaxTest,
    ::testing::Values(
        SyntaxCase{"comments", "  # note\n// note\n\na = 1\n", {{"a", "1"}}},
        SyntaxCase{"inner_blanks_kept", "key   value with  spaces  \n", {{"key", "value with  spaces"}}},
        SyntaxCase{"second_equals_is_value", "k==v\n", {{"k", "=v"}}},
        SyntaxCase{"equals_after_separator", "k = = v\n", {{"k", "= v"}}},
        SyntaxCase{"empty_key", "=v\n", {{"", "v"}}},
        SyntaxCase{"key_alone", "k\n", {{"k", ""}}},
        SyntaxCase{"colon_is_no_separator", "k:v\n", {{"k:v", ""}}},
        SyntaxCase{"first_occurrence_wins", "x=1\nx=2\n", {{"x", "1"}}},
        SyntaxCase{"keys_case_sensitive", "Costs=1\ncosts=2\n", {{"Costs", "1"}, {"costs", "2"}}},
        SyntaxCase{"bang_is_no_comment", "! a\n", {{"!", "a"}}},
        SyntaxCase{"comment_mark_after_value", "a=1 # x // y\n", {{"a", "1 # x // y"}}},
        SyntaxCase{"tabs", "k\t=\tv\n\tj\tw\n", {{"k", "v"}, {"j", "w"}}},
        SyntaxCase{"crlf", "a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
        SyntaxCase{"no_final_line_end", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
        SyntaxCase{"lone_cr_is_no_line_end", "a=1\rb=2\n", {{"a", "1\rb=2"}}},
        SyntaxCase{"nul_bytes", "\0a=1\0b\n"s, {{"a", "1\0b"s}}},
        SyntaxCase{"high_bytes", "k\xe4=\xff\xfe\x80\n", {{"k\xe4", "\xff\xfe\x80"}}},
        SyntaxCase{"control_characters_trimmed", "\x1a\x01 a=1 \x1a\n", {{"a", "1"}}},
        SyntaxCase{"empty_file", "", {}}),
    [](const ::testing::TestParamInfo<SyntaxCase>& info) { return std::string(info.param.name); });

TEST(TPropertiesTest, HugeLinesAndBinaryJunkLoad)
{
    // A 1 MiB value must load whole and must not swallow the line after it.
    const std::string longValue(1 << 20, 'x');
    Settings settings = loadText("k=" + longValue + "\nnext=1");
    EXPECT_EQ(settings["k"].size(), longValue.size());
    EXPECT_EQ(settings["next"], "1");

    std::string junk;
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed-seed linear congruential generator; keeping the top byte of each step gives the
        // same random bytes on every run.
        seed = seed * 1103515245u + 12345u;
        junk.push_back(static_cast<char>(seed >> 24));
    }
    EXPECT_NO_THROW(loadText(junk));
}

TEST(TPropertiesTest, MissingFileLeavesTheTableAsItWas)
{
    TempDir dir;
    TProperties properties;
    properties.put("kept", new TString("1"));
    // A missing file and a directory both fail with the same message.
    for (const std::string& name : {dir.file("missing.properties"), dir.path()}) {
        try {
            properties.load(name);
            FAIL();
        } catch (const InvalidPropertiesException& e) {
            EXPECT_EQ(e.message(), "TProperty: Textfile: " + name + " does not exist.");
        }
    }
    // The failed loads kept the existing entry.
    EXPECT_EQ(properties.getProperty("kept"), "1");
}

TEST(TPropertiesTest, LoadReplacesTheContent)
{
    TempDir dir;
    writeFile(dir.file("a"), "a=1\n");
    writeFile(dir.file("b"), "b=2\n");
    TProperties properties(dir.file("a"));
    // Loading a second file drops the first file's keys.
    properties.load(dir.file("b"));
    EXPECT_EQ(settingsOf(properties), (Settings{{"b", "2"}}));
}

class GetterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Getter tests change the global separators and formats, so SetUp saves them and TearDown
        // restores them.
        saved_ = platform::formatSettings();
        writeFile(dir_.file("p"), "x=abc\nn=42\nneg=-7\nt1=TRUE\nt2=True\nf=false\ny=yes\n"
                                  "d=0.12\nc=0,5\nstart=08:30\nbadtime=8h\n");
        properties_.load(dir_.file("p"));
    }
    void TearDown() override { platform::formatSettings() = saved_; }

    TempDir dir_;
    TProperties properties_;
    platform::FormatSettings saved_;
};

TEST_F(GetterTest, StringsAndMissingKeys)
{
    EXPECT_EQ(properties_.getProperty("x"), "abc");
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getProperty("X"); }),
              "InvalidKeyException: THashtable.get: Key: X not found.");
    // The default is used only when the key is missing.
    EXPECT_EQ(properties_.getProperty("X", "d"), "d");
    EXPECT_EQ(properties_.getProperty("x", "d"), "abc");
    // getTString returns a new TString that the caller owns.
    std::unique_ptr<TString> text = properties_.getTString("n");
    EXPECT_EQ(text->stringValue(), "42");
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getTString("none"); }),
              "InvalidKeyException: THashtable.get: Key: none not found.");
}

TEST_F(GetterTest, Integers)
{
    EXPECT_EQ(properties_.getInteger("n"), 42);
    EXPECT_EQ(properties_.getInteger("neg"), -7);
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getInteger("x"); }),
              "IllegalPropertyValueException: TProperties: Key: x no integer value.");
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getInteger("missing"); }),
              "InvalidKeyException: THashtable.get: Key: missing not found.");
    // The default covers both a value that is no integer and a missing key.
    EXPECT_EQ(properties_.getInteger("x", 7), 7);
    EXPECT_EQ(properties_.getInteger("missing", 7), 7);
    EXPECT_EQ(properties_.getInteger("n", 7), 42);
}

TEST_F(GetterTest, Booleans)
{
    EXPECT_TRUE(properties_.getBoolean("t1"));
    EXPECT_TRUE(properties_.getBoolean("t2"));
    EXPECT_FALSE(properties_.getBoolean("f"));
    // Case does not matter for true and false, but "yes" is not a boolean.
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getBoolean("y"); }),
              "IllegalPropertyValueException: TProperties: Key: y no boolean value.");
    EXPECT_TRUE(properties_.getBoolean("y", true));
    EXPECT_TRUE(properties_.getBoolean("missing", true));
    EXPECT_TRUE(properties_.getBoolean("t1", false));
}

TEST_F(GetterTest, DoublesFollowTheDecimalSeparator)
{
    platform::formatSettings().decimalSeparator = '.';
    EXPECT_DOUBLE_EQ(properties_.getDouble("d"), 0.12);
    // "0,5" is no double while the separator is '.', and the message names the current separator.
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getDouble("c"); }),
              "IllegalPropertyValueException: TProperties: Key: c no double value, decimal seperator is: '.'.");

    platform::formatSettings().decimalSeparator = ',';
    EXPECT_DOUBLE_EQ(properties_.getDouble("c"), 0.5);
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getDouble("d"); }),
              "IllegalPropertyValueException: TProperties: Key: d no double value, decimal seperator is: ','.");
}

TEST_F(GetterTest, TimesOfDay)
{
    platform::formatSettings().timeSeparator = ':';
    platform::formatSettings().longTimeFormat = "hh:nn:ss";
    // The time 08:30 becomes a fraction of a day: 8.5 hours / 24.
    EXPECT_DOUBLE_EQ(properties_.getDateTime("start"), 8.5 / 24);
    EXPECT_EQ(testsupport::failureOf([&] { properties_.getDateTime("badtime"); }),
              "IllegalPropertyValueException: TProperties: Key: badtime no TDateTime value, format: hh:nn:ss.");
}

// An object file keeps only persistent values: a key whose value was none
// comes back without value and reads as empty, never as a crash.
TEST(TPropertiesTest, KeyWithoutValueFromAnObjectFileReadsAsEmpty)
{
    TempDir dir;
    {
        TProperties stored;
        stored.put("n", new TString("5"));
        stored.put("k", new TMappedObject());
        stored.store(dir.file("table"));
    }
    TProperties properties;
    // The qualified call reads the object file rather than parsing a text properties file.
    properties.TPObject::load(dir.file("table"));
    ASSERT_EQ(properties.size(), 2);
    EXPECT_EQ(properties.get("k"), nullptr);
    EXPECT_EQ(properties.getProperty("k"), "");
    // The key exists, so the default is not used and the absent value reads as empty.
    EXPECT_EQ(properties.getProperty("k", "d"), "");
    // The empty value is no integer, so the default 7 is used.
    EXPECT_EQ(properties.getInteger("k", 7), 7);
    EXPECT_FALSE(properties.getBoolean("k", false));
    EXPECT_EQ(properties.getTString("k")->stringValue(), "");
    EXPECT_EQ(properties.getInteger("n"), 5);
}

struct DefaultNameCase {
    std::string executable;
    std::string properties;
};

TEST(TPropertiesTest, DefaultFileNameChangesTheFileNameOnly)
{
    const DefaultNameCase cases[] = {
        {"/opt/x/ravcount.exe", "/opt/x/ravcount.properties"},
        {"/opt/x/ravcount", "/opt/x/ravcount.properties"},
        {"/home/u/.local/bin/ravcount", "/home/u/.local/bin/ravcount.properties"},
        {"/home/u/.local/bin/rav.count.bin", "/home/u/.local/bin/rav.count.properties"},
        {"ravcount", "ravcount.properties"},
        {"./ravcount", "./ravcount.properties"},
    };
    // Only the last extension of the file name is replaced. Dots in directories such as ".local"
    // stay, "rav.count.bin" loses only ".bin", and a name with no extension gets ".properties"
    // appended.
    for (const DefaultNameCase& c : cases)
        EXPECT_EQ(TProperties::defaultFileName(c.executable), c.properties) << c.executable;
}

TEST(TPropertiesTest, LoadDefaultReadsTheFileNextToTheExecutable)
{
    const std::string name = TProperties::defaultFileName(platform::executablePath());
    EXPECT_EQ(name, platform::executablePath() + ".properties") << "test executables have no extension";
    TProperties properties;
    // Removes any leftover file so the first loadDefault fails.
    std::remove(name.c_str());
    try {
        properties.loadDefault();
        FAIL();
    } catch (const InvalidPropertiesException& e) {
        EXPECT_EQ(e.message(), "TProperty: Textfile: " + name + " does not exist.");
    }
    writeFile(name, "tact=60\n");
    properties.loadDefault();
    // The file is removed before the check, so a failing check leaves no file behind.
    std::remove(name.c_str());
    EXPECT_EQ(properties.getInteger("tact"), 60);
}

TEST(TSystemTest, KeyNamesAndApplicationDirectory)
{
    EXPECT_EQ(TSystem::hostKey(), "system.host");
    EXPECT_EQ(TSystem::hostDisplayKey(), "system.host.display");
    EXPECT_EQ(TSystem::hostEnvironmentKey(), "system.host.environment");
    EXPECT_EQ(TSystem::smtpHostAddressKey(), "system.smtp-host.address");
    EXPECT_EQ(TSystem::smtpHostPortKey(), "system.smtp-host.port");
    EXPECT_EQ(TSystem::fromHeaderKey(), "system.from-header");
    EXPECT_EQ(TSystem::mailEnabledKey(), "system.mail-enabled");

    const std::string directory = TSystem::applicationDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    // rfind at position 0 checks that the directory is a prefix of the executable path.
    EXPECT_EQ(platform::executablePath().rfind(directory, 0), 0u);
}

TEST(TSystemTest, GetPropertyReadsTheWorkingDirectoryEveryTime)
{
    TempDir dir;
    // Switches the working directory for this test only.
    ChangeDirectory here(dir.path());
    // With no system.properties file the result is empty, not the default.
    EXPECT_EQ(TSystem::getProperty("system.host", "unknown"), "") << "no file: empty, not the default";

    writeFile(dir.file("system.properties"), "system.host = alpha\n");
    EXPECT_EQ(TSystem::getProperty("system.host", "unknown"), "alpha");
    // When the file exists but lacks the key, the default is returned.
    EXPECT_EQ(TSystem::getProperty("system.host.display", "unknown"), "unknown");

    writeFile(dir.file("system.properties"), "system.host = beta\n");
    // The rewritten file is read again, so the new value shows without any caching.
    EXPECT_EQ(TSystem::getProperty("system.host", "unknown"), "beta");
}

} // namespace
