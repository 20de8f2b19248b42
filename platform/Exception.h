#pragma once

#include <exception>
#include <string>

// The root of every exception the system raises. It carries one message text;
// its class name is what wrapping handlers quote as "(" + class name + ") ",
// so every descendant answers its own name from className().
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual const char* className() const noexcept { return "Exception"; }

private:
    std::string message_;
};

// Declares an exception class that adds nothing but its name.
#define RAVELIN_EXCEPTION_CLASS(Name, Parent)                                  \
    class Name : public Parent {                                               \
    public:                                                                    \
        using Parent::Parent;                                                  \
        const char* className() const noexcept override { return #Name; }      \
    };

// Failures of the platform services themselves.
RAVELIN_EXCEPTION_CLASS(EInOutError, Exception)    // an operating-system file call failed
RAVELIN_EXCEPTION_CLASS(EConvertError, Exception)  // a text is not a number, time or date
RAVELIN_EXCEPTION_CLASS(EClassNotFound, Exception) // no class registered under a name
RAVELIN_EXCEPTION_CLASS(EListError, Exception)     // a list index out of range

namespace platform {

// The class name of any caught exception: the system's own name for ours,
// a fitting name for the standard library's (a failed allocation is
// "EOutOfMemory"), "Exception" for anything else.
std::string exceptionClassName(const std::exception& e);

// The message of any caught exception.
std::string exceptionMessage(const std::exception& e);

// prefix + "(" + class name + ") " + message: the text of an exception that
// replaces a caught one.
std::string wrapMessage(const std::string& prefix, const std::exception& e);

} // namespace platform
