#pragma once

#include "basis/TPObject.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>

// A date-time value object (days since 1899-12-30, the time of day as the
// fraction). Its text is the platform's date-and-time text. Stored as a
// double.
class TTDateTime : public TPObject {
public:
    RAVELIN_CLASS_NAME(TTDateTime)

    TTDateTime() = default;
    explicit TTDateTime(TDateTime value) : value_(value) {}

    TDateTime dateTimeValue() const { return value_; }
    // The time of day as a fraction of a day, 0 <= t < 1 (also before
    // 1899-12-30, where the stored fraction counts forward from midnight
    // with a negative sign).
    TDateTime timeOfDay() const;

    // later - earlier in whole milliseconds (whole days, then the rest
    // rounded to the millisecond); 0 when earlier is not before later (or
    // either is not a number). Dates before 1899-12-30 count as the time
    // they stand for. A 32-bit result cannot hold 2^31
    // milliseconds (about 24.8 days) or more: such differences give
    // 2147483647.
    static int32_t millisecondsBetween(TDateTime later, TDateTime earlier);

    bool equals(const TMappedObject* other) const override;
    std::string toString() const override;
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

private:
    TDateTime value_ = 0;
};
