#pragma once

#include "platform/Exception.h"

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class DOMImplementation;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// A failure of the document object model: a name that is no XML name
// ("Invalid character error."), a node that may not stand where it was put
// ("Hierarchy request error."), nothing to append ("Not supported error."),
// or an element without the child asked for.
RAVELIN_EXCEPTION_CLASS(EDOMException, Exception)

// Releases a document back to the DOM implementation that made it.
struct DOMDocumentRelease {
    void operator()(xercesc::DOMDocument* document) const noexcept;
};
using DOMDocumentPtr = std::unique_ptr<xercesc::DOMDocument, DOMDocumentRelease>;

// The one shared entry to the XML parser and the document object model.
// The first call of getInstance starts the XML platform; it is shut down
// when the process exits normally, after the helper itself has gone.
//
// Every failure leaves as one of the system's exceptions: the parser's own
// exceptions never reach a caller.
class TXMLHelper {
public:
    static TXMLHelper& getInstance();

    TXMLHelper(const TXMLHelper&) = delete;
    TXMLHelper& operator=(const TXMLHelper&) = delete;
    virtual ~TXMLHelper() = default;

    // The first element named `name` among all descendants of `element`,
    // in document order. EDOMException
    // "Element '" + tag + "' has no child '" + name + "'." when there is none.
    virtual xercesc::DOMElement* getChild(xercesc::DOMElement* element, const std::string& name);
    // Parses a document held in memory. IOException
    // "TXMLHelper.stringToDOM: " + message on any failure.
    virtual DOMDocumentPtr stringToDOM(const std::string& text);

    // Writes the document to `fileName` (created or replaced) as UTF-8 with
    // the encoding declared as "UTF-8" and every line feed as CR LF.
    // IOException "TXMLHelper.DOMToFile: " + message on any failure.
    void DOMToFile(xercesc::DOMDocument* document, const std::string& fileName);
    // Parses the file. IOException "TXMLHelper.fileToDOM: " + message on any
    // failure, a missing file and malformed content included.
    DOMDocumentPtr fileToDOM(const std::string& fileName);
    // A new document under the name `name` (which must be an XML name,
    // else EDOMException "Invalid character error."), without document type.
    DOMDocumentPtr createDocument(const std::string& name);

    xercesc::DOMImplementation* implementation() const { return implementation_; }

private:
    TXMLHelper();
    DOMDocumentPtr parse(const std::string& source, bool fromFile);

    xercesc::DOMImplementation* implementation_ = nullptr;
};

namespace xml {

// Conversions between the system's 8-bit strings (taken as UTF-8; a byte
// that starts no valid sequence stands for the character of that code) and
// the DOM's 16-bit strings.
std::u16string toXMLString(const std::string& text);
std::string fromXMLString(const char16_t* text);

// Runs inside a catch block: raises the caught exception again, a parser or
// DOM exception as the matching exception of the system (EDOMException for
// DOM failures, Exception for parser failures, std::bad_alloc for memory).
[[noreturn]] void rethrowAsSystemException();

} // namespace xml
