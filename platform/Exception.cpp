/*
 * Maps any caught exception to a class name and message for wrapped error texts, taking both from
 * Exception itself and giving standard allocation and range failures fixed names.
 */
#include "platform/Exception.h"

#include <new>
#include <stdexcept>

namespace platform {

std::string exceptionClassName(const std::exception& e)
{
    if (auto own = dynamic_cast<const Exception*>(&e))
        return own->className();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "EOutOfMemory";
    if (dynamic_cast<const std::out_of_range*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return "ERangeError";
    return "Exception";
}

std::string exceptionMessage(const std::exception& e)
{
    if (auto own = dynamic_cast<const Exception*>(&e))
        return own->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "Out of memory";
    return e.what();
}

std::string wrapMessage(const std::string& prefix, const std::exception& e)
{
    // For the prefix "Load: " and an EConvertError saying "bad", this gives "Load: (EConvertError)
    // bad".
    return prefix + "(" + exceptionClassName(e) + ") " + exceptionMessage(e);
}

} // namespace platform
