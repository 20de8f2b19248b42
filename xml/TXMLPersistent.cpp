/*
 * Stores and loads TXMLPersistent objects through the shared TXMLHelper. Storing builds a new
 * document, empties it, appends the node from onToXML or toXML and writes it to the file. Loading
 * parses the file, calls init and hands the first element child to onFromXML or fromXML. Each path
 * runs inside wrapFailures, so every failure reaches the caller as one IOException carrying the
 * method's prefix.
 */
#include "xml/TXMLPersistent.h"

#include "basis/Exceptions.h"

#include <xercesc/dom/DOM.hpp>

namespace {

// Runs `step`; any failure, the parser's own included, leaves as
// IOException prefix + "(" + class + ") " + message.
template <class Step>
void wrapFailures(const char* prefix, Step&& step)
{
    try {
        // Standard exceptions pass on unchanged, while anything else, such as a parser exception,
        // is first raised again as a system exception so the outer catch can wrap it.
        try {
            step();
        } catch (const std::exception&) {
            throw;
        } catch (...) {
            xml::rethrowAsSystemException();
        }
    } catch (const std::exception& e) {
        throw IOException(platform::wrapMessage(prefix, e));
    }
}

} // namespace

void TXMLPersistent::storeXML()
{
    storeXML(fileName);
}

void TXMLPersistent::storeXML(const std::string& fileName)
{
    storeXML(fileName, "default");
}

void TXMLPersistent::storeXML(const std::string& fileName, const std::string& documentName)
{
    wrapFailures("TXMLPersistent.storeXML: ", [&] {
        TXMLHelper& helper = TXMLHelper::getInstance();
        DOMDocumentPtr document = helper.createDocument(documentName);
        // Empties whatever createDocument put in, so the appended node becomes the only child; a
        // document holds at most one element.
        while (xercesc::DOMNode* child = document->getFirstChild())
            document->removeChild(child)->release();
        xercesc::DOMNode* node = onToXML ? onToXML(document.get()) : toXML(document.get());
        // A nil node is reported as an IOException wrapping this EDOMException.
        if (!node)
            throw EDOMException("Not supported error.");
        document->appendChild(node);
        helper.DOMToFile(document.get(), fileName);
    });
}

void TXMLPersistent::loadXML()
{
    loadXML(fileName);
}

void TXMLPersistent::loadXML(const std::string& fileName)
{
    wrapFailures("TXMLPersistent.loadXML: ", [&] {
        DOMDocumentPtr document = TXMLHelper::getInstance().fileToDOM(fileName);
        loadXML(document.get());
    });
}

void TXMLPersistent::loadXML(xercesc::DOMDocument* document)
{
    wrapFailures("TXMLPersistent.loadXML: ", [&] {
        if (!document)
            throw IllegalArgumentException("Document is nil.");
        init();
        // The first child that is an element: a comment or processing
        // instruction in front of it is no element to load from.
        xercesc::DOMElement* element = nullptr;
        for (xercesc::DOMNode* node = document->getFirstChild(); node && !element;
             node = node->getNextSibling())
            element = dynamic_cast<xercesc::DOMElement*>(node);
        if (onFromXML)
            onFromXML(element);
        else
            fromXML(element);
    });
}
