/*
 * Checks how a namespace manager reports the prefixes in scope at a node and how it fills
 * caller-supplied buffers. Each test loads a small document, selects its nodes, pushes one as the
 * context and then asks the manager by index or by prefix. The push has to come first, because the
 * prefixes listed are those of the context pushed last. The lists are compared in order, so the
 * tests fix the sequence of prefixes as well as their content.
 */
#include <gtest/gtest.h>

#include "platform/xml/tests/XmlTestSupport.h"

using namespace xml_test;

namespace {

CComPtr<IMXNamespaceManager> NewManager() {
    CComPtr<IMXNamespaceManager> manager;
    EXPECT_EQ(XmlCreateInstance(CLSID_MXNamespaceManager40, IID_IMXNamespaceManager,
                                reinterpret_cast<void**>(&manager)),
              S_OK);
    return manager;
}

// Asks for index 0, 1, 2 and so on until E_FAIL marks the end, then resolves each prefix against
// the node. The length is the buffer's capacity going in and the character count without the
// terminator coming out, so it is set again on every round.
std::vector<std::pair<std::wstring, std::wstring>> Declared(IMXNamespaceManager* manager, IXMLDOMNode* node) {
    std::vector<std::pair<std::wstring, std::wstring>> found;
    for (LONG i = 0;; ++i) {
        wchar_t prefix[100];
        int length = 100;
        const HRESULT hr = manager->getDeclaredPrefix(i, prefix, &length);
        if (hr == E_FAIL) break;
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(static_cast<size_t>(length), wcslen(prefix));
        wchar_t uri[100];
        int uriLength = 100;
        EXPECT_EQ(manager->getURI(prefix, node, uri, &uriLength), S_OK);
        found.emplace_back(prefix, uri);
    }
    return found;
}

}  // namespace

TEST(XmlNamespaceManager, DeclaredPrefixesOfANode) {
    CComPtr<IXMLDOMDocument2> document =
        Load(L"<r xmlns='urn:a' xmlns:p='urn:b'><c xmlns:q='urn:c' xmlns:p='urn:d'/></r>");
    CComPtr<IXMLDOMNode> r, c;
    document->selectSingleNode(L"*", &r);
    document->selectSingleNode(L"*/*", &c);
    const std::wstring xmlUri = L"http://www.w3.org/XML/1998/namespace";

    CComPtr<IMXNamespaceManager> manager = NewManager();
    // True asks for inherited declarations too; r has no parent element, so only its own two and
    // the built-in xml prefix appear.
    ASSERT_EQ(manager->pushNodeContext(r, true), S_OK);
    EXPECT_EQ(Declared(manager, r), (std::vector<std::pair<std::wstring, std::wstring>>{
                                        {L"xml", xmlUri}, {L"", L"urn:a"}, {L"p", L"urn:b"}}));
    // Deep: the nearer declaration of p hides the outer one.
    ASSERT_EQ(manager->pushNodeContext(c, true), S_OK);
    // The expected order is xml, then c's own declarations, then what it inherits from r. The
    // outer p bound to urn:b is left out, not listed twice.
    EXPECT_EQ(Declared(manager, c), (std::vector<std::pair<std::wstring, std::wstring>>{
                                        {L"xml", xmlUri}, {L"q", L"urn:c"}, {L"p", L"urn:d"}, {L"", L"urn:a"}}));
    ASSERT_EQ(manager->pushNodeContext(c, false), S_OK);
    // A shallow push leaves out the default namespace inherited from r, so xml, q and p remain.
    EXPECT_EQ(Declared(manager, c).size(), 3u);
    EXPECT_EQ(manager->popContext(), S_OK);
    wchar_t uri[100];
    int length = 100;
    EXPECT_EQ(manager->getURI(L"zz", nullptr, uri, &length), E_FAIL);
    // No element declares zz, so the lookup fails with a node just as it does without one.
    EXPECT_EQ(manager->getURI(L"zz", c, uri, &length), E_FAIL);
}

TEST(XmlNamespaceManager, BufferSizes) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r xmlns:abcd='urn:long-uri'/>");
    CComPtr<IXMLDOMNode> r;
    document->selectSingleNode(L"*", &r);
    CComPtr<IMXNamespaceManager> manager = NewManager();
    manager->pushNodeContext(r, true);
    int length = 0;
    // Index 0 is xml, so abcd is at index 1. A null buffer asks for the length alone, and a
    // capacity of 0 is no error then.
    EXPECT_EQ(manager->getDeclaredPrefix(1, nullptr, &length), S_OK);
    EXPECT_EQ(length, 4);
    wchar_t buffer[5];
    length = 4;  // no room for the terminator
    EXPECT_EQ(manager->getDeclaredPrefix(1, buffer, &length), E_XML_BUFFERTOOSMALL);
    length = 5;
    EXPECT_EQ(manager->getDeclaredPrefix(1, buffer, &length), S_OK);
    EXPECT_STREQ(buffer, L"abcd");
    length = 5;
    // The URI has 12 characters and needs 13 with its terminator, so a capacity of 5 is refused.
    EXPECT_EQ(manager->getURI(L"abcd", r, buffer, &length), E_XML_BUFFERTOOSMALL);
    EXPECT_EQ(manager->getDeclaredPrefix(0, buffer, nullptr), E_POINTER);
    // A negative index gives the same result as one past the end.
    EXPECT_EQ(manager->getDeclaredPrefix(-1, buffer, &length), E_FAIL);
}
