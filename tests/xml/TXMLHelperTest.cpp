/*
 * Checks the shared XML helper. It is a single instance; it makes documents whose root name is
 * checked; it parses text and files into DOM documents; it turns each failure into an exception
 * whose message starts with the method name; it writes UTF-8 with CRLF line ends; and its getChild
 * searches below an element. The last test checks the conversion between UTF-8 std::string and the
 * parser's 16-bit strings, in both directions.
 */
#include "basis/Exceptions.h"
#include "tests/support/TestSupport.h"
#include "xml/TXMLHelper.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>

#include <string>
#include <vector>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using xml::fromXMLString;
using xml::toXMLString;

namespace {

class TXMLHelperTest : public ::testing::Test {
protected:
    // Every fixture holds a reference to the one instance that getInstance returns.
    TXMLHelper& helper = TXMLHelper::getInstance();

    // These helpers turn parser strings into UTF-8 std::string for comparison.
    static std::string textOf(const xercesc::DOMNode* node) { return fromXMLString(node->getTextContent()); }
    static std::string tagOf(const xercesc::DOMElement* element) { return fromXMLString(element->getTagName()); }
};

TEST_F(TXMLHelperTest, OneSharedInstance)
{
    EXPECT_EQ(&TXMLHelper::getInstance(), &helper);
    EXPECT_NE(helper.implementation(), nullptr);
}

TEST_F(TXMLHelperTest, CreateDocumentChecksTheName)
{
    DOMDocumentPtr document = helper.createDocument("default");
    ASSERT_NE(document->getDocumentElement(), nullptr);
    EXPECT_EQ(tagOf(document->getDocumentElement()), "default");
    EXPECT_EQ(document->getDoctype(), nullptr);
    // These names must be accepted as given, including names with colons and multi-byte UTF-8.
    for (const std::string name : {"a:b", ":a", "x.y-z_1", "\xc3\xa4"})
        EXPECT_EQ(tagOf(helper.createDocument(name)->getDocumentElement()), name);

    // An empty name, a leading digit, a space or angle brackets must each throw EDOMException with
    // this message; ADD_FAILURE records a name that was accepted.
    for (const std::string name : {"", "1abc", "a b", "<x>"}) {
        try {
            helper.createDocument(name);
            ADD_FAILURE() << name;
        } catch (const EDOMException& e) {
            EXPECT_EQ(e.message(), "Invalid character error.") << name;
        }
    }
}

TEST_F(TXMLHelperTest, ParsesText)
{
    // The UTF-8 bytes of the text must come back unchanged after passing through the parser's
    // strings.
    DOMDocumentPtr document = helper.stringToDOM("<?xml version=\"1.0\"?><a x=\"1\"><b>t\xc3\xa4</b></a>");
    xercesc::DOMElement* root = document->getDocumentElement();
    EXPECT_EQ(tagOf(root), "a");
    EXPECT_EQ(textOf(root), "t\xc3\xa4");
}

TEST_F(TXMLHelperTest, MalformedTextFailsWithThePrefix)
{
    // Each input is malformed in a different way: empty text, an unclosed tag, mismatched tags, no
    // markup, two roots, an embedded NUL (kept by the length argument), bytes that start no valid
    // encoding, a repeated attribute, and an undefined entity.
    const std::vector<std::string> inputs = {
        "", "<a>", "<a></b>", "plain text", "<a/><b/>", std::string("<a>\0</a>", 8),
        "\xff\xfe\x00<", "<a b='1' b='2'/>", "<!DOCTYPE a [<!ELEMENT a ANY>]><a>&undefined;</a>",
    };
    for (const std::string& input : inputs) {
        try {
            helper.stringToDOM(input);
            ADD_FAILURE() << input;
        } catch (const IOException& e) {
            // The message must start with the prefix and carry more text after it.
            EXPECT_EQ(e.message().rfind("TXMLHelper.stringToDOM: ", 0), 0u) << e.message();
            EXPECT_GT(e.message().size(), std::string("TXMLHelper.stringToDOM: ").size());
        }
    }
}

TEST_F(TXMLHelperTest, EntitiesCannotReadFilesOrExplode)
{
    TempDir dir;
    writeFile(dir.file("secret"), "SECRET");
    // The entity points at a local file. Either the parse fails, or the element's text must not
    // contain that file's content.
    const std::string external = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + dir.file("secret") +
                                 "\">]><a>&e;</a>";
    try {
        DOMDocumentPtr document = helper.stringToDOM(external);
        EXPECT_EQ(textOf(document->getDocumentElement()).find("SECRET"), std::string::npos);
    } catch (const IOException&) {
    }

    // Eleven levels of ten references each: 10^11 copies if expanded.
    std::string laughs = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 12; ++i) {
        std::string refs;
        for (int j = 0; j < 10; ++j)
            refs += "&l" + std::to_string(i - 1) + ";";
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + refs + "\">";
    }
    laughs += "]><a>&l11;</a>";
    // The parse must fail with IOException instead of expanding the nested entities.
    EXPECT_THROW(helper.stringToDOM(laughs), IOException);
}

TEST_F(TXMLHelperTest, FileFailures)
{
    TempDir dir;
    const std::string missing = dir.file("missing.xml");
    try {
        helper.fileToDOM(missing);
        FAIL();
    } catch (const IOException& e) {
        // A missing file is reported by its name.
        EXPECT_EQ(e.message(), "TXMLHelper.fileToDOM: File '" + missing + "' not found.");
    }
    try {
        helper.fileToDOM("");
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.message(), "TXMLHelper.fileToDOM: Filename not specified.");
    }
    writeFile(dir.file("bad.xml"), "<a><b></a>");
    try {
        helper.fileToDOM(dir.file("bad.xml"));
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.message().rfind("TXMLHelper.fileToDOM: ", 0), 0u) << e.message();
    }
    // Passing a directory instead of a file must also throw IOException.
    EXPECT_THROW(helper.fileToDOM(dir.path()), IOException);

    DOMDocumentPtr document = helper.createDocument("a");
    try {
        // Writing into a directory that does not exist fails, and the message carries the
        // DOMToFile prefix.
        helper.DOMToFile(document.get(), dir.file("no/such/dir/out.xml"));
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.message().rfind("TXMLHelper.DOMToFile: ", 0), 0u) << e.message();
    }
}

TEST_F(TXMLHelperTest, WritesUtf8WithCrLfAndReadsItBack)
{
    TempDir dir;
    DOMDocumentPtr document = helper.createDocument("root");
    xercesc::DOMElement* root = document->getDocumentElement();
    xercesc::DOMElement* line = document->createElement(toXMLString("line").c_str());
    // The text mixes a line feed, multi-byte UTF-8 and characters that XML must escape.
    line->setTextContent(toXMLString("one\ntwo \xc3\xa4 & <three>").c_str());
    root->appendChild(line);
    helper.DOMToFile(document.get(), dir.file("out.xml"));

    const std::string bytes = readFile(dir.file("out.xml"));
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << bytes;
    // In the file, the line feed is written as CRLF and &, < and > are escaped.
    EXPECT_NE(bytes.find("one\r\ntwo \xc3\xa4 &amp; &lt;three&gt;"), std::string::npos) << bytes;
    // Every line feed in the file must follow a carriage return.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare line feed at " << i;
        }
    }

    DOMDocumentPtr back = helper.fileToDOM(dir.file("out.xml"));
    // Reading the file back gives a plain LF again, since XML parsing normalizes line ends.
    EXPECT_EQ(textOf(back->getDocumentElement()), "one\ntwo \xc3\xa4 & <three>");
}

TEST_F(TXMLHelperTest, GetChildSearchesAllDescendantsInDocumentOrder)
{
    DOMDocumentPtr document =
        helper.stringToDOM("<root><a><target n='1'/></a><target n='2'/><b><c/></b></root>");
    xercesc::DOMElement* root = document->getDocumentElement();
    // The nested n='1' comes before the direct child n='2' in document order and is the one found,
    // so the search goes depth-first rather than level by level.
    xercesc::DOMElement* first = helper.getChild(root, "target");
    EXPECT_EQ(fromXMLString(first->getAttribute(toXMLString("n").c_str())), "1");
    EXPECT_EQ(tagOf(helper.getChild(root, "c")), "c") << "a grandchild";
    try {
        helper.getChild(root, "missing");
        FAIL();
    } catch (const EDOMException& e) {
        EXPECT_EQ(e.message(), "Element 'root' has no child 'missing'.");
    }
    // The search starts below the given element, so c itself is not a match.
    EXPECT_THROW(helper.getChild(helper.getChild(root, "c"), "c"), EDOMException) << "not itself";
}

TEST(XMLStringTest, ConvertsUtf8AndKeepsOtherBytes)
{
    EXPECT_EQ(fromXMLString(toXMLString("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80").c_str()),
              "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
    // A byte that starts no sequence stands for the character of its code.
    EXPECT_EQ(toXMLString("\xe4"), std::u16string(1, u'\u00e4'));
    // Two bytes that make no accepted sequence each become the character of their own code.
    EXPECT_EQ(toXMLString("\xc0\xaf"), (std::u16string{u'\u00c0', u'\u00af'}));
    // A null pointer converts to an empty string.
    EXPECT_EQ(fromXMLString(nullptr), "");
}

} // namespace
