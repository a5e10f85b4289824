/*
 * Checks XPath selection on loaded documents: which nodes a query finds, in what order, and which
 * result code reports no match, a bad query or a bad argument. Most tests load a short text, set
 * the SelectionNamespaces property where the query needs prefixes, and compare node names or
 * counts. Query prefixes are resolved through that property and not through the document's own
 * declarations, so it must be set before a prefixed query runs. The last test leaves XPath aside
 * and steps through children, siblings and parents.
 */
#include <gtest/gtest.h>

#include "platform/xml/tests/XmlTestSupport.h"

using namespace xml_test;

namespace {

// The default namespace puts status, track and group in urn:tracks although they carry no prefix.
// The second track holds its m:attribute one level deeper, inside group, so only descendant
// queries reach it from the track.
const wchar_t* kReply =
    L"<status xmlns=\"urn:tracks\" xmlns:m=\"urn:meta\">"
    L"<track client_id=\"a/1\"><m:attribute name=\"track_bought\" value=\"1\"/></track>"
    L"<track client_id=\"b/2\"><group><m:attribute name=\"track_author\" value=\"ann\"/></group></track>"
    L"<m:note>n</m:note>"
    L"</status>";

// Returns the names in list order, spelled as in the document with its own prefixes. It expects
// the query to succeed, so queries meant to fail call selectNodes directly.
std::vector<std::wstring> Select(IXMLDOMNode* context, const wchar_t* query) {
    std::vector<std::wstring> found;
    CComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(context->selectNodes(query, &list), S_OK);
    if (!list) return found;
    LONG length = 0;
    list->get_length(&length);
    for (LONG i = 0; i < length; ++i) {
        CComPtr<IXMLDOMNode> node;
        EXPECT_EQ(list->get_item(i, &node), S_OK);
        std::wstring name;
        node->get_nodeName(&name);
        found.push_back(name);
    }
    CComPtr<IXMLDOMNode> beyond;
    // One past the last index gives S_FALSE, not an error; for an empty list that is index 0.
    EXPECT_EQ(list->get_item(length, &beyond), S_FALSE);
    return found;
}

}  // namespace

TEST(XmlXPath, PrefixesComeFromSelectionNamespaces) {
    CComPtr<IXMLDOMDocument2> document = Load(kReply);
    // The two spaces and the mixed quote styles are deliberate parts of the input: both forms must
    // be accepted in one text.
    ASSERT_EQ(document->setProperty(L"SelectionNamespaces", L"xmlns:X='urn:tracks'  xmlns:m=\"urn:meta\""), S_OK);
    // The names expected are the document's, not the query's: X:track finds nodes named track. The
    // fourth query gives a single value because its predicate keeps only the second track, whose
    // one value attribute is inside group.
    struct Case {
        const wchar_t* query;
        std::vector<std::wstring> names;
    } cases[] = {
        {L"X:status/X:track", {L"track", L"track"}},
        {L"/X:status/m:note", {L"m:note"}},
        {L"//m:attribute[@name='track_author' and @value='ann']", {L"m:attribute"}},
        {L"//X:track[@client_id='b/2']//@value", {L"value"}},
        {L"status/track", {}},  // unprefixed names are in no namespace
        {L"//*[local-name()='note']", {L"m:note"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.query, c.query + wcslen(c.query)));
        EXPECT_EQ(Select(document, c.query), c.names);
    }
}

TEST(XmlXPath, RelativeToTheContextNodeInDocumentOrder) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r><a><x id='1'/></a><b><x id='2'/><x id='3'/></b></r>");
    CComPtr<IXMLDOMNode> b;
    ASSERT_EQ(document->selectSingleNode(L"r/b", &b), S_OK);
    EXPECT_EQ(Select(b, L"x").size(), 2u);
    EXPECT_EQ(Select(b, L".//x").size(), 2u);
    // A leading // starts at the document root even when the context is b, so the x under a is
    // counted too: 3 instead of 2.
    EXPECT_EQ(Select(b, L"//x").size(), 3u);
    CComPtr<IXMLDOMNode> last;
    // The predicate applies per parent, so //x[last()] matches ids 1 and 3, and the union adds
    // only id 1 again.
    ASSERT_EQ(document->selectSingleNode(L"//x[last()] | //a/x", &last), S_OK);
    CComPtr<IXMLDOMElement> element;
    XmlQuery(last, &element);
    std::wstring id;
    element->getAttribute(L"id", &id);
    EXPECT_EQ(id, L"1");  // the first in document order
}

TEST(XmlXPath, NoMatchBadExpressionsAndUnknownPrefixes) {
    CComPtr<IXMLDOMDocument2> document = Load(kReply);
    CComPtr<IXMLDOMNode> node;
    EXPECT_EQ(document->selectSingleNode(L"nothing/here", &node), S_FALSE);
    EXPECT_EQ(node.p, nullptr);
    for (const wchar_t* bad : {L"", L"X:.//track", L"//[", L"count(//*)", L"q:status", L"'text'"}) {
        SCOPED_TRACE(testing::Message() << std::string(bad, bad + wcslen(bad)));
        CComPtr<IXMLDOMNode> result;
        EXPECT_EQ(document->selectSingleNode(bad, &result), E_FAIL);
        EXPECT_EQ(result.p, nullptr);
        CComPtr<IXMLDOMNodeList> list;
        EXPECT_EQ(document->selectNodes(bad, &list), E_FAIL);
    }
    // The two null arguments are told apart: a null query is E_INVALIDARG, a null result pointer
    // E_POINTER.
    EXPECT_EQ(document->selectSingleNode(nullptr, &node), E_INVALIDARG);
    EXPECT_EQ(document->selectSingleNode(L"x", nullptr), E_POINTER);
}

TEST(XmlXPath, SelectionNamespacesTexts) {
    // Accepted texts may have spaces around the equals sign and at either end, but two
    // declarations need white space between them. An unclosed quote, a prefix starting with a
    // digit and a name other than xmlns are refused.
    struct Case {
        const wchar_t* text;
        HRESULT result;
    } cases[] = {
        {L"", S_OK},
        {L"xmlns:a='urn:a'", S_OK},
        {L"  xmlns:a='urn:a'   xmlns:b=\"urn:b\" ", S_OK},
        {L"xmlns='urn:default'", S_OK},
        {L"xmlns:a = 'urn:a'", S_OK},
        {L"xmlns:a='urn:a'xmlns:b='urn:b'", E_FAIL},
        {L"xmlns:a='urn:a", E_FAIL},
        {L"xmlns:1a='urn:a'", E_FAIL},
        {L"xmlnsa='urn:a'", E_FAIL},
        {L"a='urn:a'", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        CComPtr<IXMLDOMDocument2> document = NewDocument();
        // Gives the property a known value first, so that a refused text can be shown to leave the
        // old one in place.
        document->setProperty(L"SelectionNamespaces", L"xmlns:keep='urn:keep'");
        EXPECT_EQ(document->setProperty(L"SelectionNamespaces", c.text), c.result);
        std::wstring now;
        document->getProperty(L"SelectionNamespaces", &now);
        // An accepted text is read back exactly as given, extra spaces included.
        EXPECT_EQ(now, c.result == S_OK ? std::wstring(c.text) : L"xmlns:keep='urn:keep'");
    }
}

TEST(XmlXPath, ChildNodesAndSiblings) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r><a/>text<!--c--><b/></r>");
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    CComPtr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(&children), S_OK);
    std::vector<std::wstring> names;
    for (CComPtr<IXMLDOMNode> node; children->nextNode(&node) == S_OK; node.Release()) names.push_back(NameOf(node));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"#text", L"#comment", L"b"}));
    // The loop above left the list at its end; without the reset nextNode would find nothing more.
    children->reset();
    CComPtr<IXMLDOMNode> first;
    children->nextNode(&first);
    EXPECT_EQ(NameOf(first), L"a");
    CComPtr<IXMLDOMNode> next, previous;
    ASSERT_EQ(first->get_nextSibling(&next), S_OK);
    EXPECT_EQ(NameOf(next), L"#text");
    // As the first child, a has no previous sibling, which is reported as S_FALSE with a null
    // pointer.
    EXPECT_EQ(first->get_previousSibling(&previous), S_FALSE);
    EXPECT_EQ(previous.p, nullptr);
    CComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(first->get_parentNode(&parent), S_OK);
    EXPECT_EQ(NameOf(parent), L"r");
    CComPtr<IXMLDOMNode> up;
    // The root element's parent is the document node itself, so going up succeeds once more.
    ASSERT_EQ(parent->get_parentNode(&up), S_OK);
    EXPECT_EQ(NameOf(up), L"#document");
}
