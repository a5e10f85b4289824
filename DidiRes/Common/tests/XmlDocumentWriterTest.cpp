/*
 * Tests the writer by building small documents and comparing their serialized text, so element
 * order, escaping and namespace declarations are checked together. Returned codes and log line
 * counts cover the failures. Further cases show where a writer gets its document from: its own
 * CreateDocument, or the parent of the first element it creates.
 */
#include <gtest/gtest.h>

#include "DidiRes/Common/XmlDocument.h"
#include "jovixserv/common/tests/LogReader.h"

namespace {

std::wstring XmlOf(IXMLDOMNode* node) {
    std::wstring xml;
    EXPECT_EQ(node->get_xml(&xml), S_OK);
    return xml;
}

}  // namespace

TEST(XmlDocumentWriter, NewDocumentStartsWithTheDeclaration) {
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(writer.CreateDocument(&document), S_OK);
    // The caller and the writer refer to the same object, each with its own reference.
    EXPECT_EQ(document.p, writer.Document());
    bool newParser = false;
    document->getProperty(L"NewParser", &newParser);
    EXPECT_TRUE(newParser);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(writer.CreateElement(document, L"DidiResource", &root), S_OK);
    // The serialized document has a line break after the declaration and another after the root
    // element.
    EXPECT_EQ(XmlOf(document), L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<DidiResource/>\r\n");
}

TEST(XmlDocumentWriter, MissingOutDocumentIsLoggedButTheDocumentIsKept) {
    LogReader log;
    CXmlDocumentWriter writer;
    EXPECT_EQ(writer.CreateDocument(nullptr), E_POINTER);
    EXPECT_EQ(log.NewLines().size(), 1u);
    // E_POINTER concerns only the missing out pointer; the document was finished before that check
    // and takes a root as usual.
    ASSERT_NE(writer.Document(), nullptr);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(writer.CreateElement(writer.Document(), L"r", &root), S_OK);
    EXPECT_EQ(XmlOf(writer.Document()), L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>\r\n");
}

TEST(XmlDocumentWriter, BuildsTheDidiDocument) {
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(writer.CreateDocument(&document), S_OK);
    CComPtr<IXMLDOMElement> root, files, attributes;
    ASSERT_EQ(writer.CreateElement(document, L"DidiResource", &root), S_OK);
    ASSERT_EQ(writer.CreateElement(root, L"FILES", &files), S_OK);
    ASSERT_EQ(writer.CreateElement(root, L"ATTRIBUTES", &attributes), S_OK);
    struct Key {
        const wchar_t* name;
        const wchar_t* value;
    } keys[] = {{L"Version", L"1.1"}, {L"Title", L"Rock & <Roll>"}, {L"Lyrics", L"[0:01.00]\"a\"\\r\\n"}};
    // The second value needs escaping in the output. The third holds a backslash followed by a
    // letter, not real line breaks, and its quotes stay as they are, since they need no escaping
    // in element text.
    for (const auto& key : keys) {
        CComPtr<IXMLDOMElement> attribute;
        ASSERT_EQ(writer.CreateElement(attributes, L"ATTRIBUTE", &attribute), S_OK);
        // The explicit std::wstring picks the overload for string objects, while the text goes in
        // as a pointer.
        ASSERT_EQ(writer.SetAttribute(attribute, L"Name", std::wstring(key.name)), S_OK);
        ASSERT_EQ(writer.SetText(attribute, key.value), S_OK);
    }
    EXPECT_EQ(XmlOf(document),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              L"<DidiResource><FILES/><ATTRIBUTES>"
              L"<ATTRIBUTE Name=\"Version\">1.1</ATTRIBUTE>"
              L"<ATTRIBUTE Name=\"Title\">Rock &amp; &lt;Roll&gt;</ATTRIBUTE>"
              L"<ATTRIBUTE Name=\"Lyrics\">[0:01.00]\"a\"\\r\\n</ATTRIBUTE>"
              L"</ATTRIBUTES></DidiResource>\r\n");
}

TEST(XmlDocumentWriter, AttributeValueKinds) {
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(writer.CreateDocument(&document), S_OK);
    CComPtr<IXMLDOMElement> item;
    ASSERT_EQ(writer.CreateElement(document, L"Item", &item), S_OK);
    const wchar_t* pointer = L"pointer";
    const wchar_t* null = nullptr;
    EXPECT_EQ(writer.SetAttribute(item, L"Literal", L"lit"), S_OK);
    EXPECT_EQ(writer.SetAttribute(item, L"Pointer", pointer), S_OK);
    // Null gives Null="" in the result; the attribute is not left out.
    EXPECT_EQ(writer.SetAttribute(item, L"Null", null), S_OK);
    EXPECT_EQ(writer.SetAttribute(item, L"String", std::wstring(L"a\"b")), S_OK);
    EXPECT_EQ(writer.SetAttribute(item, L"Length", 245), S_OK);
    // Written as a subtraction because 2147483648 does not fit an int before the minus is applied.
    EXPECT_EQ(writer.SetAttribute(item, L"Negative", std::int32_t{-2147483647 - 1}), S_OK);
    EXPECT_EQ(writer.SetAttribute(item, L"Yes", true), S_OK);
    EXPECT_EQ(writer.SetAttribute(item, L"No", false), S_OK);
    // Attributes come out in the order in which they were set, and the quote inside a value is
    // written as &quot;.
    EXPECT_EQ(XmlOf(item),
              L"<Item Literal=\"lit\" Pointer=\"pointer\" Null=\"\" String=\"a&quot;b\" Length=\"245\" "
              L"Negative=\"-2147483648\" Yes=\"true\" No=\"false\"/>");
}

TEST(XmlDocumentWriter, FailuresAreLoggedAndReturned) {
    LogReader log;
    CXmlDocumentWriter writer;
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(writer.CreateDocument(&document), S_OK);
    CComPtr<IXMLDOMElement> element;
    // CreateElementNS insists on an out pointer; CreateNode would accept null here.
    EXPECT_EQ(writer.CreateElementNS(document, L"a", L"", nullptr), E_POINTER);
    EXPECT_EQ(writer.CreateElement(document, L"not a name", &element), E_FAIL);
    // The out pointer is cleared before the name is tried, so a refused name leaves it null.
    EXPECT_EQ(element.p, nullptr);
    ASSERT_EQ(writer.CreateElement(document, L"r", &element), S_OK);
    CComPtr<IXMLDOMElement> second;
    EXPECT_EQ(writer.CreateElement(document, L"second", &second), E_FAIL);  // one document element
    EXPECT_EQ(writer.SetAttribute(element, L"bad name", 1), E_FAIL);
    EXPECT_EQ(writer.SetAttribute(nullptr, L"a", 1), E_POINTER);
    EXPECT_EQ(writer.SetText(nullptr, L"x"), E_POINTER);
    // One line for each of the six failed calls; the successful ones in between log nothing.
    EXPECT_EQ(log.NewLines().size(), 6u);
}

TEST(XmlDocumentWriter, TakesTheParentsDocumentAndNamespaces) {
    CXmlDocumentWriter first;
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(first.CreateDocument(&document), S_OK);
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(first.CreateElementNS(document, L"didi_tracks", L"urn:tracks", &root), S_OK);

    CXmlDocumentWriter second;  // no document of its own
    CComPtr<IXMLDOMElement> track, meta, loose;
    // This first call makes the writer adopt the document that root belongs to.
    ASSERT_EQ(second.CreateElementNS(root, L"track", L"urn:tracks", &track), S_OK);
    ASSERT_EQ(second.CreateNode(track, L"m", L"value", L"urn:meta", &meta), S_OK);
    // An empty prefix and an empty namespace give a plain name, and the null out pointer is
    // accepted.
    ASSERT_EQ(second.CreateNode(track, L"", L"plain", L"", nullptr), S_OK);
    EXPECT_EQ(second.Document(), document.p);
    // Works without a parent only because the writer already has a document from the calls above.
    ASSERT_EQ(second.CreateElement(nullptr, L"loose", &loose), S_OK);  // not linked anywhere
    // The element named loose is absent, as it was never appended.
    EXPECT_EQ(XmlOf(root),
              L"<didi_tracks xmlns=\"urn:tracks\"><track xmlns=\"urn:tracks\">"
              L"<m:value xmlns:m=\"urn:meta\"/><plain/></track></didi_tracks>");
    std::wstring name;
    meta->get_nodeName(&name);
    EXPECT_EQ(name, L"m:value");

    // A document node has no owner document, so the writer has to take the parent itself as its
    // document.
    CXmlDocumentWriter fromDocument;  // the document node as the parent
    CComPtr<IXMLDOMDocument2> other;
    XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&other));
    CComPtr<IXMLDOMElement> otherRoot;
    ASSERT_EQ(fromDocument.CreateElement(other, L"r", &otherRoot), S_OK);
    EXPECT_EQ(fromDocument.Document(), other.p);
}
