#pragma once

#include "basis/TPObject.h"

#include <memory>
#include <string>

// A boolean value object, "true" or "false" as text. Stored as a boolean.
class TBoolean : public TPObject {
public:
    RAVELIN_CLASS_NAME(TBoolean)

    TBoolean() = default;
    explicit TBoolean(bool value) : value_(value) {}

    bool booleanValue() const { return value_; }

    // "true" or "false", letter case ignored; ParserException
    // "TBoolean.fromString: No such boolean value: '" + text + "'." otherwise.
    static bool fromString(const std::string& text);
    static std::string toString(bool value) { return value ? "true" : "false"; }

    bool equals(const TMappedObject* other) const override;
    std::string toString() const override { return toString(value_); }
    std::unique_ptr<TMappedObject> clone() const override;
    void init() override;
    void readData(TFile& file) override;
    void writeData(TFile& file) override;

private:
    bool value_ = false;
};
