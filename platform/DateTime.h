#pragma once

#include <cstdint>
#include <string>

// A local date and time: days since 1899-12-30 with the time of day as the
// fraction. Before 1899-12-30 the value is negative and its fraction still
// counts forward from midnight: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

namespace platform {

constexpr int64_t msecsPerDay = 86'400'000;

bool isLeapYear(int year);
int daysInMonth(int year, int month);

// Raise EConvertError for a date or time outside the calendar
// (years 1 to 9999, hour 0..23 and so on).
TDateTime encodeDate(int year, int month, int day);
TDateTime encodeTime(int hour, int minute, int second, int millisecond);
TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);

struct DateTimeParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Exact inverse of encodeDateTime, rounded to the millisecond.
DateTimeParts decodeDateTime(TDateTime value);
void decodeDate(TDateTime value, int& year, int& month, int& day);
void decodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

// The date at midnight and the time of day (a fraction 0 <= t < 1).
TDateTime dateOf(TDateTime value);
TDateTime timeOf(TDateTime value);

// ISO weekday: Monday 1 ... Sunday 7.
int dayOfTheWeek(TDateTime value);

// The current local date and time with milliseconds.
TDateTime now();

// The local date and time of a moment given in seconds since 1970-01-01
// 00:00 UTC, plus milliseconds (0..999). EConvertError for a moment
// outside the years 1 to 9999.
TDateTime localFromUnix(int64_t seconds, int milliseconds = 0);

// Milliseconds since an arbitrary start; wraps after 49.7 days.
uint32_t tickCount();

// Text forms, by the process-wide format settings (FormatSettings.h).
std::string dateToString(TDateTime value);     // short date format
std::string timeToString(TDateTime value);     // long time format
// Short date, then a blank and the long time; the time is left out when it
// is exactly midnight.
std::string dateTimeToString(TDateTime value);

// Formats by a pattern of these elements, everything else copied:
//   d dd  m mm  yy yyyy   day, month, year (m after h is the minute)
//   h hh  n nn  s ss  z zzz   hour, minute, second, millisecond
//   am/pm ampm   a 12-hour clock with the AM/PM strings
//   /  :   the date and time separators;  "..." or '...' literal text
std::string formatDateTime(const std::string& pattern, TDateTime value);

} // namespace platform
