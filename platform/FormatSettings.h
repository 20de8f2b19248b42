#pragma once

#include "platform/DateTime.h"

#include <string>

namespace platform {

// The process-wide number and date-time formats. They start out from the
// system locale; tests and the program may change them at any time.
struct FormatSettings {
    char decimalSeparator = '.';
    char timeSeparator = ':';
    char dateSeparator = '/';
    std::string shortDateFormat = "mm/dd/yyyy";
    std::string longTimeFormat = "hh:nn:ss";
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
};

FormatSettings& formatSettings();

// Sets the settings from the system locale (LC_ALL, LC_TIME, LC_NUMERIC).
void loadFormatSettingsFromLocale();

// Plain decimal integer, optional sign, no blanks; must fit in 32 bits.
// EConvertError "'" + text + "' is not a valid integer value" otherwise.
int strToInt(const std::string& text);

// Decimal number with the current decimal separator, optional sign and
// exponent. EConvertError "'" + text + "' is not a valid floating point value".
double strToFloat(const std::string& text);

// hh:mm or hh:mm:ss with the current time separator, optionally followed by
// AM or PM; the time of day as a fraction of a day.
// EConvertError "'" + text + "' is not a valid time".
TDateTime strToTime(const std::string& text);

// The decimal form of a double with the current decimal separator, as short
// as keeps the value (15 significant digits).
std::string floatToStr(double value);

} // namespace platform
