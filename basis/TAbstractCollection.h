#pragma once

#include "xml/TXMLPersistent.h"

#include <cstdint>

// The root of the collections. A collection that owns its objects frees an
// element when it removes or deletes it, when it is cleared and when it is
// destroyed; one that does not leaves its elements to their owner.
//
// Collections have no XML form: fromXML and toXML raise
// IllegalStateException class + ".fromXML not implemented!" /
// class + ".toXML not implemented!".
class TAbstractCollection : public TXMLPersistent {
public:
    RAVELIN_CLASS_NAME(TAbstractCollection)

    bool ownsObjects() const { return ownsObjects_; }
    virtual void setOwnsObjects(bool ownsObjects) { ownsObjects_ = ownsObjects; }
    virtual int32_t size() const = 0;
    virtual bool isEmpty() const { return size() == 0; }
    virtual void clear() = 0;

    void fromXML(xercesc::DOMElement* element) override;
    xercesc::DOMNode* toXML(xercesc::DOMDocument* document) override;

protected:
    TAbstractCollection() = default;

private:
    bool ownsObjects_ = false;
};
