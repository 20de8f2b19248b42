#include "basis/TTDateTime.h"

#include "basis/TFile.h"

#include <cmath>
#include <cstdint>
#include <limits>

TDateTime TTDateTime::timeOfDay() const
{
    if (!std::isfinite(value_))
        return 0;
    return std::fabs(value_ - std::trunc(value_));
}

namespace {

// A date-time as a plain count of days. Before 1899-12-30 the stored value
// is the negative day number minus the time of day (-1.75 is 1899-12-29
// 18:00), so the two parts are put back together with the time counting
// forward; from 1899-12-30 on the value is the count already.
double linearDays(TDateTime value)
{
    if (!(value < 0) || std::isinf(value))
        return value;
    const double day = std::trunc(value);
    return day + (day - value);
}

} // namespace

int32_t TTDateTime::millisecondsBetween(TDateTime later, TDateTime earlier)
{
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    if (std::isnan(later) || std::isnan(earlier))
        return 0;
    later = linearDays(later);
    earlier = linearDays(earlier);
    if (earlier >= later)
        return 0;
    const double d = later - earlier; // > 0, possibly infinite
    // 2^31 ms are about 24.86 days; anything from 25 days on cannot fit, and
    // the test keeps the conversions below in range.
    if (!(d < 25.0))
        return largest;
    // Whole days, then the rest as a time of day rounded to the millisecond.
    // A rest that rounds up to 24:00 counts as the full day it is.
    const double days = std::trunc(d);
    const int64_t total = static_cast<int64_t>(days) * platform::msecsPerDay
        + std::llround((d - days) * static_cast<double>(platform::msecsPerDay));
    return total > largest ? largest : static_cast<int32_t>(total);
}

bool TTDateTime::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const TTDateTime*>(other);
    return that != nullptr && that->value_ == value_;
}

std::string TTDateTime::toString() const
{
    return platform::dateTimeToString(value_);
}

std::unique_ptr<TMappedObject> TTDateTime::clone() const
{
    return std::make_unique<TTDateTime>(value_);
}

void TTDateTime::init()
{
    TPObject::init();
    value_ = 0;
}

void TTDateTime::readData(TFile& file)
{
    value_ = file.readDouble();
}

void TTDateTime::writeData(TFile& file)
{
    file.writeDouble(value_);
}
