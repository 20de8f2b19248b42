/*
 * Builds the texts of the framework's internal error reports and sends them to standard output and
 * an error dialog. TDebugList keeps its elements in an owning TArrayList and runs each operation
 * inside guarded. A failure therefore turns into an internalError report and a fallback result
 * (null, 0 or nothing) instead of an exception.
 */
#include "debug/TDebugObject.h"

#include "basis/Exceptions.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Text.h"

// ---------------------------------------------------------------- TDebugObject

std::string TDebugObject::internalErrorText(const std::string& method,
                                            const std::exception* exception)
{
    std::string text = "DEBUG: INTERNAL ERROR: method: <" + method + ">";
    if (exception == nullptr)
        return text + " unknown exception";
    return text + "\r\n     exClass: " + platform::exceptionClassName(*exception)
           + "\r\n     exMsg:   " + platform::exceptionMessage(*exception);
}

std::string TDebugObject::internalErrorText(const std::string& text)
{
    return "DEBUG: INTERNAL ERROR: msg: " + text;
}

void TDebugObject::reportInternalError(const std::string& text) noexcept
{
    // The dialog comes whether or not the line reached standard output.
    try {
        platform::writeStandardOutputLine(text);
    } catch (...) {
    }
    try {
        platform::showErrorDialog(text);
    } catch (...) {
    }
}

void TDebugObject::internalError(const std::exception* exception) const noexcept
{
    internalError("unknown", exception);
}

void TDebugObject::internalError(const std::string& method,
                                 const std::exception* exception) const noexcept
{
    // Building the text allocates strings and may throw. The catch keeps that from leaving a
    // noexcept function, which would end the program.
    try {
        reportInternalError(internalErrorText(method, exception));
    } catch (...) {
    }
}

void TDebugObject::internalError(const std::string& text) const noexcept
{
    try {
        reportInternalError(internalErrorText(text));
    } catch (...) {
    }
}

// ---------------------------------------------------------------- TDebugList

TDebugList::TDebugList()
{
    guarded("TDebugList.create", [this] {
        elements = std::make_unique<TArrayList>();
        elements->setOwnsObjects(true);
    });
}

TDebugList::~TDebugList()
{
    guarded("TDebugList.destroy", [this] { elements.reset(); });
}

std::unique_ptr<TArrayList> TDebugList::select(bool (*keep)(const TMappedObject*, const void*),
                                               const void* argument) const
{
    // Callers reach this only through guarded, so this exception becomes a report and a null
    // result.
    if (!elements)
        throw IllegalStateException("TDebugList: no element list.");
    auto result = std::make_unique<TArrayList>();
    const int32_t count = elements->size();
    for (int32_t i = 0; i < count; ++i) {
        TMappedObject* element = elements->get(i);
        // The result gets the same pointers. The elements list stays their owner, so a selection
        // must not be used after the list is cleared or released.
        if (keep(element, argument))
            result->add(element);
    }
    return result;
}

std::unique_ptr<TArrayList> TDebugList::get(const std::string& className) const noexcept
{
    std::unique_ptr<TArrayList> result;
    guarded("TDebugList.get(string)", [&] {
        result = select(
            [](const TMappedObject* element, const void* argument) {
                // The lambda captures nothing, so it converts to the plain function pointer that
                // select takes; the class name reaches it through the untyped argument.
                const auto& wanted = *static_cast<const std::string*>(argument);
                return platform::sameTextIgnoringCase(element->className(), wanted);
            },
            &className);
    });
    return result;
}

int32_t TDebugList::addElement(std::unique_ptr<TMappedObject> element, const char* method) noexcept
{
    int32_t index = 0;
    guarded(method, [&] {
        if (!elements)
            throw IllegalStateException("TDebugList: no element list.");
        // Every element is used without a check later on.
        if (!element)
            throw IllegalArgumentException("TDebugList: Element mustn't be nil.");
        index = elements->add(element.get());
        // Ownership passes to the list only after add has returned. If add throws, element still
        // holds the object and frees it when this function returns.
        element.release();
    });
    // 0 is also the index of a first element, so this value alone does not show that a failure
    // happened.
    return index;
}

void TDebugList::clear() noexcept
{
    guarded("TDebugList.clear", [this] {
        // A missing list here simply means there is nothing to clear, whereas size reports a
        // missing list as an error.
        if (elements)
            elements->clear();
    });
}

int32_t TDebugList::size() const noexcept
{
    int32_t count = 0;
    guarded("TDebugList.size", [&] {
        if (!elements)
            throw IllegalStateException("TDebugList: no element list.");
        count = elements->size();
    });
    return count;
}
