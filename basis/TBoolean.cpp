#include "basis/TBoolean.h"

#include "basis/Exceptions.h"
#include "basis/TFile.h"

bool TBoolean::fromString(const std::string& text)
{
    std::string lowered = text;
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "true")
        return true;
    if (lowered == "false")
        return false;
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
