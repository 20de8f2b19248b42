/*
 * Converts text between the program's UTF-8 strings and the UTF-16 strings Xerces uses, maps
 * Xerces exceptions to the program's own, and gives one process-wide helper that builds, reads and
 * writes DOM documents. getInstance starts the XML platform before the helper exists, and the
 * helper's one DOM implementation creates every document, parser and serializer. Each parse or
 * write uses a fresh parser or serializer with a FirstErrorHandler that keeps the first error's
 * text. Library exceptions caught by catch (...) go through rethrowAsSystemException; the public
 * file and string entry points wrap any failure in an IOException prefixed with their own name.
 */
#include "xml/TXMLHelper.h"

#include "basis/Exceptions.h"
#include "platform/Files.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <new>

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMError;
using xercesc::DOMErrorHandler;
using xercesc::DOMException;
using xercesc::DOMImplementationLS;
using xercesc::DOMImplementationRegistry;
using xercesc::DOMLSException;
using xercesc::DOMLSOutput;
using xercesc::DOMLSParser;
using xercesc::DOMLSSerializer;
using xercesc::DOMLocator;
using xercesc::DOMNodeList;
using xercesc::DOMConfiguration;
using xercesc::InputSource;
using xercesc::LocalFileInputSource;
using xercesc::MemBufFormatTarget;
using xercesc::MemBufInputSource;
using xercesc::OutOfMemoryException;
using xercesc::SAXException;
using xercesc::SAXParseException;
using xercesc::SecurityManager;
using xercesc::Wrapper4InputSource;
using xercesc::XMLException;
using xercesc::XMLPlatformUtils;
using xercesc::XMLUni;

namespace xml {

// Decodes UTF-8 by hand. A byte that does not begin a complete, valid sequence becomes one code
// unit of its own value, so stray Latin-1 bytes still arrive: C3 A9 gives (0x03 << 6) | 0x29 =
// U+00E9, and a lone E9 byte gives U+00E9 as well.
std::u16string toXMLString(const std::string& text)
{
    std::u16string result;
    // One to three input bytes yield one unit and four bytes yield two, so the result never
    // outgrows this reservation.
    result.reserve(text.size());
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds check makes a sequence cut off at the end of the text fall back to its single
    // lead byte.
    const auto isTail = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        char32_t code = lead;
        size_t length = 1;
        // C0 and C1 are left out because they could only begin overlong two-byte forms.
        if (lead >= 0xC2 && lead <= 0xDF && isTail(i + 1)) {
            code = ((lead & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && isTail(i + 1) && isTail(i + 2)) {
            code = ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            length = 3;
            // Overlong forms and surrogates are no valid sequences.
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) {
                code = lead;
                length = 1;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && isTail(i + 1) && isTail(i + 2) && isTail(i + 3)) {
            code = ((lead & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                   ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
            length = 4;
            // F4 90 80 80 decodes to 0x110000, past the last code point, so only its lead byte is
            // kept.
            if (code < 0x10000 || code > 0x10FFFF) {
                code = lead;
                length = 1;
            }
        }
        // Code points above the basic plane become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving high D800 + 0x3D = D83D and low DC00 + 0x200 = DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return result;
}

// Encodes UTF-16 up to the first zero unit as UTF-8; a null pointer gives an empty string.
std::string fromXMLString(const char16_t* text)
{
    std::string result;
    if (!text)
        return result;
    for (const char16_t* p = text; *p; ++p) {
        char32_t code = *p;
        // Reading p[1] stays inside the string because *p is nonzero here; a high surrogate at the
        // end meets the terminator, fails the test and becomes U+FFFD.
        if (code >= 0xD800 && code <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD; // an unpaired surrogate
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

namespace {

// The texts of the DOM failures, by their code.
std::string domFailureText(const DOMException& e)
{
    // Codes not listed fall through to the exception's own message.
    switch (e.code) {
    case DOMException::INDEX_SIZE_ERR: return "Index size error.";
    case DOMException::DOMSTRING_SIZE_ERR: return "DOM string size error.";
    case DOMException::HIERARCHY_REQUEST_ERR: return "Hierarchy request error.";
    case DOMException::WRONG_DOCUMENT_ERR: return "Wrong document error.";
    case DOMException::INVALID_CHARACTER_ERR: return "Invalid character error.";
    case DOMException::NO_DATA_ALLOWED_ERR: return "No data allowed error.";
    case DOMException::NO_MODIFICATION_ALLOWED_ERR: return "No modification allowed error.";
    case DOMException::NOT_FOUND_ERR: return "Not found error.";
    case DOMException::NOT_SUPPORTED_ERR: return "Not supported error.";
    case DOMException::INUSE_ATTRIBUTE_ERR: return "Attribute in use error.";
    case DOMException::INVALID_STATE_ERR: return "Invalid state error.";
    case DOMException::SYNTAX_ERR: return "Syntax error.";
    case DOMException::INVALID_MODIFICATION_ERR: return "Invalid modification error.";
    case DOMException::NAMESPACE_ERR: return "Namespace error.";
    case DOMException::INVALID_ACCESS_ERR: return "Invalid access error.";
    case DOMException::VALIDATION_ERR: return "Validation error.";
    case DOMException::TYPE_MISMATCH_ERR: return "Type mismatch error.";
    }
    return fromXMLString(e.getMessage());
}

} // namespace

// Must be called inside a catch handler, since the bare throw rethrows the active exception. Each
// more specific class comes before its base. An exception matching none of these leaves unchanged.
void rethrowAsSystemException()
{
    try {
        throw;
    } catch (const OutOfMemoryException&) {
        // Out-of-memory is mapped to the standard type, so callers see it as std::bad_alloc.
        throw std::bad_alloc();
    } catch (const DOMLSException& e) {
        throw Exception(fromXMLString(e.getMessage()));
    } catch (const DOMException& e) {
        throw EDOMException(domFailureText(e));
    } catch (const SAXParseException& e) {
        throw Exception(fromXMLString(e.getMessage()) + " (line " +
                        std::to_string(e.getLineNumber()) + ", column " +
                        std::to_string(e.getColumnNumber()) + ")");
    } catch (const SAXException& e) {
        throw Exception(fromXMLString(e.getMessage()));
    } catch (const XMLException& e) {
        throw Exception(fromXMLString(e.getMessage()));
    }
}

} // namespace xml

// Accepts null, and swallows any exception from release so the deleter can stay noexcept.
void DOMDocumentRelease::operator()(xercesc::DOMDocument* document) const noexcept
{
    if (document) {
        try {
            document->release();
        } catch (...) {
        }
    }
}

namespace {

// Starts the XML platform and shuts it down at normal process exit.
struct XMLPlatform {
    XMLPlatform()
    {
        try {
            // A failed start-up is mapped to the program's exceptions, so getInstance throws those
            // instead of library types.
            XMLPlatformUtils::Initialize();
        } catch (...) {
            xml::rethrowAsSystemException();
        }
    }
    ~XMLPlatform() { XMLPlatformUtils::Terminate(); }
    XMLPlatform(const XMLPlatform&) = delete;
    XMLPlatform& operator=(const XMLPlatform&) = delete;
};

// Collects the first error the parser reports and stops the parse there.
class FirstErrorHandler : public DOMErrorHandler {
public:
    // A warning returns true, so the parse goes on. Any error returns false to stop it, and only
    // the first error's text, with its line and column when known, is kept.
    bool handleError(const DOMError& error) override
    {
        if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING)
            return true;
        if (message.empty()) {
            message = xml::fromXMLString(error.getMessage());
            if (const DOMLocator* where = error.getLocation())
                message += " (line " + std::to_string(where->getLineNumber()) + ", column " +
                           std::to_string(where->getColumnNumber()) + ")";
            // Gives a text even when the library's message is empty, because callers test for an
            // empty message to decide whether anything failed.
            if (message.empty())
                message = "Parse error.";
        }
        return false;
    }
    std::string message;
};

// These deleters call release without a null check; unique_ptr never invokes its deleter on a null
// pointer.
struct ParserRelease {
    void operator()(DOMLSParser* parser) const noexcept { parser->release(); }
};
struct SerializerRelease {
    void operator()(DOMLSSerializer* serializer) const noexcept { serializer->release(); }
};
struct OutputRelease {
    void operator()(DOMLSOutput* output) const noexcept { output->release(); }
};

// Replaces every line feed by CR LF.
std::string withCrLf(const XMLByte* bytes, XMLSize_t length)
{
    // Reserves room for one CR per 16 bytes; a text with more line feeds simply grows.
    std::string text;
    text.reserve(length + length / 16);
    for (XMLSize_t i = 0; i < length; ++i) {
        if (bytes[i] == '\n')
            text.push_back('\r');
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

} // namespace

// Both statics are built on the first call. If Initialize throws, neither exists, and the next
// call tries again.
TXMLHelper& TXMLHelper::getInstance()
{
    // The platform outlives the helper: statics go in reverse order.
    static XMLPlatform platform;
    static TXMLHelper instance;
    return instance;
}

TXMLHelper::TXMLHelper()
{
    // "LS" asks the registry for an implementation with load-and-save support, which parse needs
    // for createLSParser.
    static const XMLCh features[] = u"LS";
    implementation_ = DOMImplementationRegistry::getDOMImplementation(features);
    if (!implementation_)
        throw Exception("DOMImplementation not specified.");
}

// getElementsByTagName searches all descendants in document order, not only direct children, so
// this returns the first element anywhere below with that tag name.
xercesc::DOMElement* TXMLHelper::getChild(xercesc::DOMElement* element, const std::string& name)
{
    if (!element)
        throw IllegalArgumentException("TXMLHelper.getChild: Element is nil.");
    try {
        const std::u16string tag = xml::toXMLString(name);
        DOMNodeList* found = element->getElementsByTagName(tag.c_str());
        if (found && found->getLength() > 0)
            if (auto* child = dynamic_cast<DOMElement*>(found->item(0)))
                return child;
    } catch (const std::exception&) {
        // Standard exceptions, including the program's own, pass unchanged; anything else comes
        // from the library and is mapped.
        throw;
    } catch (...) {
        xml::rethrowAsSystemException();
    }
    // Reached when nothing matches, or when the first match is not an element.
    throw EDOMException("Element '" + xml::fromXMLString(element->getTagName()) +
                        "' has no child '" + name + "'.");
}

DOMDocumentPtr TXMLHelper::createDocument(const std::string& name)
{
    try {
        // The element is made by name alone, outside any namespace, so that
        // every XML name is accepted, one with a colon too; only a name that
        // is none fails ("Invalid character error.").
        const std::u16string tagName = xml::toXMLString(name);
        // The document is owned from here on, so if createElement throws, DOMDocumentRelease frees
        // it.
        DOMDocumentPtr document(implementation_->createDocument());
        document->appendChild(document->createElement(tagName.c_str()));
        return document;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        xml::rethrowAsSystemException();
    }
}

void TXMLHelper::DOMToFile(xercesc::DOMDocument* document, const std::string& fileName)
{
    try {
        // These checks sit inside the outer try, so they too reach the caller as an IOException
        // with the method's prefix.
        if (!document)
            throw IllegalArgumentException("Document is nil.");
        if (fileName.empty())
            throw IOException("Filename not specified.");
        std::string text;
        try {
            // The handler and the target outlive serializer and output.
            FirstErrorHandler errors;
            MemBufFormatTarget target;
            std::unique_ptr<DOMLSSerializer, SerializerRelease> serializer(
                implementation_->createLSSerializer());
            std::unique_ptr<DOMLSOutput, OutputRelease> output(implementation_->createLSOutput());
            output->setByteStream(&target);
            // The declaration names UTF-8 for this write only; the document
            // itself is left as it was.
            output->setEncoding(u"UTF-8");
            // The serializer writes bare line feeds, and withCrLf turns each into CR LF. The text
            // is built in memory first, so the file is opened only after serialization has
            // succeeded.
            serializer->setNewLine(u"\n");
            serializer->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, &errors);
            const bool written = serializer->write(document, output.get());
            if (!errors.message.empty())
                throw Exception(errors.message);
            if (!written)
                throw Exception("The document could not be written.");
            text = withCrLf(target.getRawBuffer(), target.getLen());
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            xml::rethrowAsSystemException();
        }
        platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Write);
        file.write(text.data(), text.size());
        file.commit();
    } catch (const std::exception& e) {
        // Every std::exception, std::bad_alloc included, reaches the caller as an IOException.
        throw IOException("TXMLHelper.DOMToFile: " + platform::exceptionMessage(e));
    }
}

DOMDocumentPtr TXMLHelper::fileToDOM(const std::string& fileName)
{
    try {
        // true marks the source as a file name; stringToDOM passes false to parse the text itself.
        return parse(fileName, true);
    } catch (const std::exception& e) {
        throw IOException("TXMLHelper.fileToDOM: " + platform::exceptionMessage(e));
    }
}

DOMDocumentPtr TXMLHelper::stringToDOM(const std::string& text)
{
    try {
        return parse(text, false);
    } catch (const std::exception& e) {
        throw IOException("TXMLHelper.stringToDOM: " + platform::exceptionMessage(e));
    }
}

// A new parser bound to the shared implementation reads the file or the
// text and hands over the document. Nothing outside the document is ever
// fetched (no external DTD, no external entity), and entity expansion is
// limited, so a hostile document can neither read other files nor make the
// process allocate without bound.
DOMDocumentPtr TXMLHelper::parse(const std::string& source, bool fromFile)
{
    if (!implementation_)
        throw Exception("DOMImplementation not specified.");
    // An empty text is not rejected here; it reaches the parser and fails there.
    if (fromFile && source.empty())
        throw Exception("Filename not specified.");
    try {
        auto* ls = dynamic_cast<DOMImplementationLS*>(implementation_);
        if (!ls)
            throw Exception("DOMImplementation not specified.");
        // The handler and the security manager outlive the parser.
        FirstErrorHandler errors;
        SecurityManager security;
        std::unique_ptr<DOMLSParser, ParserRelease> parser(
            ls->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr));
        DOMConfiguration* config = parser->getDomConfig();
        // Caps entity expansions per parse at 10000; a document needing more fails with a parser
        // error.
        security.setEntityExpansionLimit(10000);
        config->setParameter(XMLUni::fgDOMErrorHandler, &errors);
        config->setParameter(XMLUni::fgXercesSecurityManager, &security);
        config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
        config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
        // With namespaces off, a prefixed name such as a:b is kept as a plain tag name, matching
        // how createDocument builds elements.
        config->setParameter(XMLUni::fgDOMNamespaces, false);
        // The caller adopts the document, so it survives parser->release(); the returned
        // DOMDocumentPtr owns it from then on.
        config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);

        std::unique_ptr<InputSource> input;
        if (fromFile) {
            // Checked first so that a missing file gets a message naming it.
            if (!platform::fileExists(source))
                throw Exception("File '" + source + "' not found.");
            const std::u16string path = xml::toXMLString(source);
            input = std::make_unique<LocalFileInputSource>(path.c_str());
        } else {
            // The buffer points into source without copying it; source outlives the parse because
            // parsing finishes before this method returns.
            input = std::make_unique<MemBufInputSource>(
                reinterpret_cast<const XMLByte*>(source.data()), source.size(), "text");
        }
        // true lets the wrapper adopt the input source, so releasing it from the unique_ptr hands
        // over the single owner.
        Wrapper4InputSource wrapper(input.release(), true);
        DOMDocumentPtr document(parser->parse(&wrapper));
        // The handler is checked before the result; any document returned alongside an error is
        // freed by its DOMDocumentPtr as the throw leaves.
        if (!errors.message.empty())
            throw Exception(errors.message);
        if (!document)
            throw Exception("No document.");
        return document;
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        xml::rethrowAsSystemException();
    }
}
