/*
 * Parses, compares and copies boolean value objects, and stores each as a single boolean in an
 * object file.
 */
#include "basis/TBoolean.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"
#include "platform/Text.h"

bool TBoolean::fromString(const std::string& text)
{
    // The text is lowered first, so "TRUE" and "False" parse as well.
    const std::string lowered = platform::lowerCase(text);
    if (lowered == "true")
        return true;
    if (lowered == "false")
        return false;
    // Position 1 makes the message quote the whole text.
    throw ParserException("TBoolean.fromString", 1, text, "No such boolean value");
}

bool TBoolean::equals(const TMappedObject* other) const
{
    const auto* that = dynamic_cast<const TBoolean*>(other);
    return that != nullptr && that->value_ == value_;
}

std::unique_ptr<TMappedObject> TBoolean::clone() const
{
    return std::make_unique<TBoolean>(value_);
}

void TBoolean::init()
{
    TPObject::init();
    // A reset object reads as false.
    value_ = false;
}

void TBoolean::readData(TFile& file)
{
    value_ = file.readBoolean();
}

void TBoolean::writeData(TFile& file)
{
    file.writeBoolean(value_);
}
