/*
 * Tests TXMLPersistent through Person, which writes itself as a person element with an age child
 * and reads itself back from one. Storing begins with an empty document, puts the object's node at
 * the top, and writes the result to the file. Loading calls init first, then calls fromXML, or the
 * onFromXML hook when one is set, on the document's element. A failure in either direction comes
 * out as an IOException whose message names the method and, in parentheses, the type of the
 * wrapped exception.
 */
#include "basis/Exceptions.h"
#include "tests/support/TestSupport.h"
#include "xml/TXMLPersistent.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

#include <functional>
#include <string>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using xml::fromXMLString;
using xml::toXMLString;

namespace {

// A small persistent class with both hooks:
//   <person name="..."><age>..</age></person>
class Person : public TXMLPersistent {
public:
    RAVELIN_CLASS_NAME(Person)

    void init() override
    {
        TXMLPersistent::init();
        name.clear();
        age = 0;
    }

    // Builds the node that storeXML places in the document: the name goes into an attribute and
    // the age into the text of a child element.
    xercesc::DOMNode* toXML(xercesc::DOMDocument* document) override
    {
        xercesc::DOMElement* person = document->createElement(toXMLString("person").c_str());
        person->setAttribute(toXMLString("name").c_str(), toXMLString(name).c_str());
        xercesc::DOMElement* ageElement = document->createElement(toXMLString("age").c_str());
        ageElement->setTextContent(toXMLString(std::to_string(age)).c_str());
        person->appendChild(ageElement);
        return person;
    }

    void fromXML(xercesc::DOMElement* element) override
    {
        // A null element is refused with IllegalArgumentException.
        if (!element)
            throw IllegalArgumentException("Person.fromXML: no element.");
        name = fromXMLString(element->getAttribute(toXMLString("name").c_str()));
        // getChild throws EDOMException when age is missing, which the noage case below depends
        // on; stoi throws on text that is not a number.
        age = std::stoi(
            fromXMLString(TXMLHelper::getInstance().getChild(element, "age")->getTextContent()));
    }

    // Records the document name that storeXML(fileName) passes on.
    void storeXML(const std::string& fileName, const std::string& documentName) override
    {
        // The name is recorded before storing, so the round-trip check can see the value that the
        // no-argument overload passes.
        lastDocumentName = documentName;
        TXMLPersistent::storeXML(fileName, documentName);
    }
    using TXMLPersistent::storeXML;

    std::string name;
    int age = 0;
    std::string lastDocumentName;
};

TEST(TXMLPersistentTest, RoundTripThroughAFile)
{
    TempDir dir;
    Person stored;
    stored.name = "Ada \xc3\xa4 <&>";
    stored.age = 36;
    stored.fileName = dir.file("person.xml");
    // Called with no arguments, storeXML uses fileName and the document name "default".
    stored.storeXML();
    EXPECT_EQ(stored.lastDocumentName, "default");
    EXPECT_EQ(readFile(dir.file("person.xml")).find("<default"), std::string::npos)
        << "the document holds the object's node alone";

    Person loaded;
    loaded.name = "stale";
    // The name was set to "stale" beforehand, which shows that loading replaces it.
    loaded.loadXML(dir.file("person.xml"));
    EXPECT_EQ(loaded.name, stored.name);
    EXPECT_EQ(loaded.age, 36);
}

TEST(TXMLPersistentTest, HooksReplaceTheVirtualOperations)
{
    TempDir dir;
    Person person;
    // The hook replaces toXML, so the file gets an element named other instead of a person
    // element.
    person.onToXML = [](xercesc::DOMDocument* document) -> xercesc::DOMNode* {
        EXPECT_EQ(document->getFirstChild(), nullptr) << "the document is cleared first";
        auto* element = document->createElement(toXMLString("other").c_str());
        element->setAttribute(toXMLString("v").c_str(), toXMLString("7").c_str());
        return element;
    };
    // The document name given here does not reach the file, which holds only the hook's node.
    person.storeXML(dir.file("other.xml"), "ignored");

    std::string seen;
    person.onFromXML = [&](xercesc::DOMElement* element) {
        seen = fromXMLString(element->getTagName()) + "=" +
               fromXMLString(element->getAttribute(toXMLString("v").c_str()));
    };
    person.age = 99;
    // onFromXML receives the file's element in place of fromXML. Age goes from 99 to 0 through
    // init, even though the hook never touches it.
    person.loadXML(dir.file("other.xml"));
    EXPECT_EQ(seen, "other=7");
    EXPECT_EQ(person.age, 0) << "loading starts with init";
}

TEST(TXMLPersistentTest, LoadSkipsCommentsInFrontOfTheElement)
{
    DOMDocumentPtr document =
        TXMLHelper::getInstance().stringToDOM("<!-- note --><?pi x?><person name='n'><age>3</age></person>");
    Person person;
    // A comment and a processing instruction come before the element, and loadXML still reads the
    // person element behind them.
    person.loadXML(document.get());
    EXPECT_EQ(person.name, "n");
    EXPECT_EQ(person.age, 3);
}

TEST(TXMLPersistentTest, StoreFailuresAreWrappedAndLeaveTheFileAlone)
{
    TempDir dir;
    const std::string file = dir.file("kept.xml");
    writeFile(file, "old");
    struct Case {
        const char* name;
        std::function<xercesc::DOMNode*(xercesc::DOMDocument*)> hook;
        std::string documentName;
        std::string expected;
    };
    // The cases fail at different points: no node returned, a text node at top level, an invalid
    // element name, an invalid document name, and a hook that throws. Each error is wrapped with
    // its type name in parentheses.
    const Case cases[] = {
        {"nothing to append", [](xercesc::DOMDocument*) -> xercesc::DOMNode* { return nullptr; }, "default",
         "IOException: TXMLPersistent.storeXML: (EDOMException) Not supported error."},
        {"text at document level",
         [](xercesc::DOMDocument* d) -> xercesc::DOMNode* { return d->createTextNode(u"t"); }, "default",
         "IOException: TXMLPersistent.storeXML: (EDOMException) Hierarchy request error."},
        {"bad element name",
         [](xercesc::DOMDocument* d) -> xercesc::DOMNode* { return d->createElement(u"1x"); }, "default",
         "IOException: TXMLPersistent.storeXML: (EDOMException) Invalid character error."},
        {"bad document name",
         [](xercesc::DOMDocument* d) -> xercesc::DOMNode* { return d->createElement(u"x"); }, "a b",
         "IOException: TXMLPersistent.storeXML: (EDOMException) Invalid character error."},
        {"hook raises",
         [](xercesc::DOMDocument*) -> xercesc::DOMNode* { throw IllegalStateException("no XML."); }, "default",
         "IOException: TXMLPersistent.storeXML: (IllegalStateException) no XML."},
    };
    for (const Case& c : cases) {
        Person person;
        person.onToXML = c.hook;
        EXPECT_EQ(testsupport::failureOf([&] { person.storeXML(file, c.documentName); }), c.expected) << c.name;
        // The file still reads "old" in every case, so a failed store writes nothing.
        EXPECT_EQ(readFile(file), "old") << c.name;
    }
}

TEST(TXMLPersistentTest, LoadFailuresAreWrappedTwiceFromAFile)
{
    TempDir dir;
    Person person;
    const std::string missing = dir.file("missing.xml");
    // A failure of fileToDOM is wrapped once, by loadXML.
    EXPECT_EQ(testsupport::failureOf([&] { person.loadXML(missing); }),
              "IOException: TXMLPersistent.loadXML: (IOException) TXMLHelper.fileToDOM: File '" + missing +
                  "' not found.");

    writeFile(dir.file("malformed.xml"), "<person><age>");
    EXPECT_EQ(testsupport::failureOf([&] { person.loadXML(dir.file("malformed.xml")); })
                  .rfind("IOException: TXMLPersistent.loadXML: (IOException) TXMLHelper.fileToDOM: ", 0),
              0u);

    writeFile(dir.file("noage.xml"), "<person name='x'/>");
    // A failure inside fromXML is wrapped by the document-level loadXML and again by the
    // file-level one, hence the two prefixes.
    EXPECT_EQ(testsupport::failureOf([&] { person.loadXML(dir.file("noage.xml")); }),
              "IOException: TXMLPersistent.loadXML: (IOException) TXMLPersistent.loadXML: "
              "(EDOMException) Element 'person' has no child 'age'.");

    // A null document is refused at once, so its message carries a single prefix.
    EXPECT_EQ(testsupport::failureOf([&] { person.loadXML(static_cast<xercesc::DOMDocument*>(nullptr)); }),
              "IOException: TXMLPersistent.loadXML: (IllegalArgumentException) Document is nil.");
}

} // namespace
