#pragma once

#include "basis/TPObject.h"
#include "xml/TXMLHelper.h"

#include <functional>
#include <string>

// A persistent object that can also be stored as, and restored from, an
// XML document. Storing asks toXML (or onToXML) for the one node the
// document holds; loading hands the document's element to fromXML (or
// onFromXML).
class TXMLPersistent : public TPObject {
public:
    RAVELIN_CLASS_NAME(TXMLPersistent)

    // When set, called instead of fromXML / toXML.
    std::function<void(xercesc::DOMElement*)> onFromXML;
    std::function<xercesc::DOMNode*(xercesc::DOMDocument*)> onToXML;

    // Fills the object from `element` (the document's element; nil for a
    // document without one).
    virtual void fromXML(xercesc::DOMElement* element) = 0;
    // The node that represents the object, made by `document`.
    virtual xercesc::DOMNode* toXML(xercesc::DOMDocument* document) = 0;

    // storeXML(fileName).
    virtual void storeXML();
    // storeXML(fileName, "default").
    virtual void storeXML(const std::string& fileName);
    // Writes the object as the only node of a new document to `fileName`.
    // IOException "TXMLPersistent.storeXML: (" + class + ") " + message on
    // any failure; the file is then left as it was.
    virtual void storeXML(const std::string& fileName, const std::string& documentName);

    // loadXML(fileName).
    virtual void loadXML();
    // Parses the file and loads the object from the document. IOException
    // "TXMLPersistent.loadXML: (" + class + ") " + message on any failure.
    virtual void loadXML(const std::string& fileName);
    // init(), then fromXML (or onFromXML) with the document's element.
    // Failures as above.
    virtual void loadXML(xercesc::DOMDocument* document);
};
