#pragma once

#include "basis/TPObject.h"

#include <cstdint>
#include <memory>
#include <string>

// A 32-bit integer value object; its hash code is the value. Stored as an
// integer.
class TInteger : public TPObject {
public:
    RAVELIN_CLASS_NAME(TInteger)

    TInteger() = default;
    explicit TInteger(int32_t value) : value_(value) {}
    // The text by the platform's integer conversion (EConvertError when it
    // is not an integer).
    explicit TInteger(const std::string& text);

    int32_t intValue() const { return value_; }

    bool equals(const TMappedObject* other) const override;
    std::string toString() const override;
    int32_t hashCode() const override { return value_; }
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

private:
    int32_t value_ = 0;
};
