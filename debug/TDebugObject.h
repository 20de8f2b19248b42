#pragma once

#include "basis/TArrayList.h"
#include "basis/TMappedObject.h"

#include <exception>
#include <memory>
#include <string>

// The base of the logging framework's own objects. They never let an
// exception out of their bookkeeping: they report it through internalError,
// the framework's last resort, and carry on.
class TDebugObject : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TDebugObject)

    // internalError("unknown", exception).
    virtual void internalError(const std::exception* exception) const noexcept;
    // Reports
    //   DEBUG: INTERNAL ERROR: method: <method>
    //        exClass: <class name>
    //        exMsg:   <message>
    // (lines joined by CR LF), or "DEBUG: INTERNAL ERROR: method: <method>
    // unknown exception" without an exception: first as one line on standard
    // output, then in a modal error dialog. Never raises.
    virtual void internalError(const std::string& method, const std::exception* exception) const noexcept;
    // The same with the text "DEBUG: INTERNAL ERROR: msg: " + text.
    virtual void internalError(const std::string& text) const noexcept;

    // The texts internalError reports.
    static std::string internalErrorText(const std::string& method, const std::exception* exception);
    static std::string internalErrorText(const std::string& text);
    // Writes a text to standard output, then shows it in an error dialog;
    // every failure on the way is swallowed.
    static void reportInternalError(const std::string& text) noexcept;

protected:
    // Runs `step` and reports whatever it raises (a standard library
    // exception or anything else) as internalError(method, ...); nothing
    // gets out. True when the step ran through. The framework's
    // bookkeeping keeps its rule of never raising through this one guard.
    template <class Step>
    bool guarded(const char* method, Step&& step) const noexcept;
};

template <class Step>
bool TDebugObject::guarded(const char* method, Step&& step) const noexcept
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        internalError(method, &e);
    } catch (...) {
        internalError(method, nullptr);
    }
    return false;
}

// An owning list of writers or readers. The descendants add elements; this
// class finds, counts and releases them.
class TDebugList : public TDebugObject {
public:
    RAVELIN_CLASS_NAME(TDebugList)

    // Creates the owning element list; a failure is reported as
    // "TDebugList.create".
    TDebugList();
    // Releases every element ("TDebugList.destroy" on failure).
    ~TDebugList() override;

    // A new, non-owning list of the elements that are a T or a descendant,
    // in list order; null after reporting "TDebugList.get(TClass)".
    template <class T>
    std::unique_ptr<TArrayList> get() const noexcept;
    // A new, non-owning list of the elements whose own class name equals
    // className without regard to letter case (descendants do not match);
    // null after reporting "TDebugList.get(string)".
    virtual std::unique_ptr<TArrayList> get(const std::string& className) const noexcept;

    // Releases every element ("TDebugList.clear" on failure).
    void clear() noexcept;
    // The number of elements; 0 after reporting "TDebugList.size".
    int32_t size() const noexcept;

protected:
    // The elements; may be null when the constructor failed to make it.
    std::unique_ptr<TArrayList> elements;

    // Appends the element, which the list now owns, and returns its index;
    // 0 after reporting the failure as `method`.
    int32_t addElement(std::unique_ptr<TMappedObject> element, const char* method) noexcept;

private:
    // A new, non-owning list of the elements `keep` accepts.
    std::unique_ptr<TArrayList> select(bool (*keep)(const TMappedObject*, const void*),
                                       const void* argument) const;
};

template <class T>
std::unique_ptr<TArrayList> TDebugList::get() const noexcept
{
    std::unique_ptr<TArrayList> result;
    guarded("TDebugList.get(TClass)", [&] {
        result = select(
            [](const TMappedObject* element, const void*) {
                return dynamic_cast<const T*>(element) != nullptr;
            },
            nullptr);
    });
    return result;
}
