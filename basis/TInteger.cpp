/*
 * Implements the integer value object: two TIntegers are equal when their values match, the text
 * is the decimal number, a clone copies the value, and the stored form is one integer in a TFile.
 */
#include "basis/TInteger.h"

#include "basis/TFile.h"
#include "platform/FormatSettings.h"

TInteger::TInteger(const std::string& text) : value_(platform::strToInt(text)) {}

bool TInteger::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const TInteger*>(other);
    return that != nullptr && that->value_ == value_;
}

std::string TInteger::toString() const
{
    return std::to_string(value_);
}

std::unique_ptr<TMappedObject> TInteger::clone() const
{
    return std::make_unique<TInteger>(value_);
}

void TInteger::init()
{
    TPObject::init();
    value_ = 0;
}

void TInteger::readData(TFile& file)
{
    value_ = file.readInteger();
}

void TInteger::writeData(TFile& file)
{
    file.writeInteger(value_);
}
