#include "basis/TMappedObject.h"

bool TMappedObject::equals(const TMappedObject* other) const
{
    return other == this;
}

std::string TMappedObject::toString() const
{
    return className();
}

int32_t TMappedObject::hashCode() const
{
    // The low 32 bits of the address, as the object's identity.
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
}

std::unique_ptr<TMappedObject> TMappedObject::clone() const
{
    return std::make_unique<TMappedObject>();
}
