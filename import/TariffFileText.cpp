/*
 * Turns tariff and holiday descriptions into the text of key=value files. Each builder writes the
 * heading lines as "# " comments, then a "names=" line with every entry's name joined by ", ",
 * then for each entry a blank line, its optional comment and its keys, each prefixed by the
 * entry's name. Optional keys appear only when non-empty or non-zero, and seconds of the day go
 * through timeOfDayText.
 */
#include "import/TariffFileText.h"

#include <cstdio>

namespace imports {

namespace {

void appendComments(std::string& text, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        text += "# " + line + "\n";
}

std::string joinedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

std::string timeOfDayText(int second)
{
    char text[16];
    // Hours are taken modulo 100 so they always fit two digits in the buffer; 64799 gives 17:59:59
    // (64799 / 3600 = 17, 64799 / 60 % 60 = 59, 64799 % 60 = 59).
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600 % 100, second / 60 % 60,
                  second % 60);
    return text;
}

std::string holidayFileText(const std::vector<std::string>& heading,
                            const std::vector<HolidayEntry>& holidays)
{
    std::string text;
    appendComments(text, heading);
    std::vector<std::string> names;
    for (const HolidayEntry& holiday : holidays)
        names.push_back(holiday.name);
    text += "names=" + joinedNames(names) + "\n";
    for (const HolidayEntry& holiday : holidays) {
        text += "\n";
        if (!holiday.comment.empty())
            text += "# " + holiday.comment + "\n";
        text += holiday.name + ".date=" + holiday.date + "\n";
        // A year of 0 means no bound, so the key is left out and year 0 itself can never be
        // written.
        if (holiday.validFrom != 0)
            text += holiday.name + ".validFrom=" + std::to_string(holiday.validFrom) + "\n";
        if (holiday.validTo != 0)
            text += holiday.name + ".validTo=" + std::to_string(holiday.validTo) + "\n";
    }
    return text;
}

std::string tariffFileText(const TariffText& tariff)
{
    std::string text;
    appendComments(text, tariff.heading);
    if (!tariff.pricing.empty())
        text += "pricing=" + tariff.pricing + "\n";
    if (!tariff.currency.empty())
        text += "currency=" + tariff.currency + "\n";
    if (!tariff.holidays.empty())
        text += "holidays=" + tariff.holidays + "\n";
    std::vector<std::string> names;
    for (const TariffInterval& interval : tariff.intervals)
        names.push_back(interval.name);
    text += "names=" + joinedNames(names) + "\n";
    for (const TariffInterval& interval : tariff.intervals) {
        const std::string& n = interval.name;
        text += "\n";
        if (!interval.comment.empty())
            text += "# " + interval.comment + "\n";
        text += n + ".startTime=" + timeOfDayText(interval.startSecond) + "\n";
        text += n + ".endTime=" + timeOfDayText(interval.endSecond) + "\n";
        text += n + ".startDay=" + interval.startDay + "\n";
        text += n + ".endDay=" + interval.endDay + "\n";
        // isTacted is always written, but tactDuration only for tacted intervals, whatever value
        // the field holds otherwise.
        text += n + ".isTacted=" + (interval.isTacted ? "true" : "false") + "\n";
        if (interval.isTacted)
            text += n + ".tactDuration=" + std::to_string(interval.tactDuration) + "\n";
        text += n + ".costs=" + interval.costs + "\n";
        if (!interval.connectionFee.empty())
            text += n + ".connectionFee=" + interval.connectionFee + "\n";
        if (!interval.minimumCosts.empty())
            text += n + ".minimumCosts=" + interval.minimumCosts + "\n";
        // Only a positive fromSecond is written; 0 and negative values both leave the key out.
        if (interval.fromSecond > 0)
            text += n + ".fromSecond=" + std::to_string(interval.fromSecond) + "\n";
    }
    return text;
}

} // namespace imports
