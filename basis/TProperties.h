#pragma once

#include "basis/TStringtable.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>

class TString;

// A properties file loaded into a string table: every key and value is a
// TString owned by the table. Keys are case-sensitive; the first occurrence
// of a key in the file wins.
//
// File syntax, one setting per line (lines end in LF or CR LF; the bytes
// are taken as they are, one character each):
//
//   # comment            "#" or "//" at the start (after blanks) only
//   // comment
//   key = value          key: up to the first blank, "=" or TAB;
//   key value            separator: blanks and TABs with at most one "=";
//   key==v  -> "=v"      value: the rest of the line, unchanged
//   a:b     -> key "a:b", empty value (a colon is no separator)
//
// Blanks and control characters around the line are dropped; there are no
// escapes and no continuation lines.
class TProperties : public TStringtable {
public:
    RAVELIN_CLASS_NAME(TProperties)

    TProperties() = default;
    // An empty table, then load(fileName).
    explicit TProperties(const std::string& fileName);

    // Replaces the content by the file's settings. InvalidPropertiesException
    // "TProperty: Textfile: " + fileName + " does not exist." for a missing
    // file (the table is left as it was); the platform's EInOutError when
    // the file cannot be read (the settings read so far stay).
    virtual void load(const std::string& fileName);
    // load of the running executable's path with the file name's extension
    // replaced by ".properties".
    virtual void loadDefault();
    // The properties file that goes with an executable: the last "." of the
    // file name (not of the directories) and what follows it is replaced by
    // ".properties"; a file name without "." gets ".properties" appended.
    static std::string defaultFileName(const std::string& executablePath);

    // The value of key (empty for a key that an object file gave no value).
    // InvalidKeyException "THashtable.get: Key: " + key + " not found." when
    // it is missing.
    virtual std::string getProperty(const std::string& key) const;
    // The value of key, defaultValue when it is missing.
    virtual std::string getProperty(const std::string& key, const std::string& defaultValue) const;
    // IllegalPropertyValueException "TProperties: Key: " + key + " no
    // integer value." for a value that is no 32-bit integer.
    virtual int32_t getInteger(const std::string& key) const;
    // defaultValue on any failure.
    virtual int32_t getInteger(const std::string& key, int32_t defaultValue) const;
    // The value as a number with the process-wide decimal separator.
    // IllegalPropertyValueException "TProperties: Key: " + key + " no double
    // value, decimal seperator is: '" + separator + "'.".
    virtual double getDouble(const std::string& key) const;
    // "true" or "false", case ignored. IllegalPropertyValueException
    // "TProperties: Key: " + key + " no boolean value.".
    virtual bool getBoolean(const std::string& key) const;
    // defaultValue on any failure.
    virtual bool getBoolean(const std::string& key, bool defaultValue) const;
    // A new TString of the value; the caller owns it.
    virtual std::unique_ptr<TString> getTString(const std::string& key) const;
    // The value as a time of day (date part 0) by the platform's time
    // conversion. IllegalPropertyValueException "TProperties: Key: " + key +
    // " no TDateTime value, format: " + long time format + ".".
    virtual TDateTime getDateTime(const std::string& key) const;

    using TStringtable::contains;
    // Whether some value equals text.
    virtual bool contains(const std::string& text) const;

    // Adds one line of a properties file (see the syntax above).
    void parseLine(const std::string& line);
};
