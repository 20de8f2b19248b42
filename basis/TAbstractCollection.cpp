/*
 * Makes any XML read or write of a collection fail with an IllegalStateException naming the
 * concrete class.
 */
#include "basis/TAbstractCollection.h"

#include "basis/Exceptions.h"

#include <string>

void TAbstractCollection::fromXML(xercesc::DOMElement*)
{
    throw IllegalStateException(std::string(className()) + ".fromXML not implemented!");
}

xercesc::DOMNode* TAbstractCollection::toXML(xercesc::DOMDocument*)
{
    throw IllegalStateException(std::string(className()) + ".toXML not implemented!");
}
