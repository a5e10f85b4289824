/*
 * Tests the reader against small documents, mostly given as text in the test itself. They check
 * three things side by side: the returned HRESULT, the out value, which has to stay untouched on
 * failure, and the number of log lines, because some failures are meant to be silent. The
 * selection namespaces are read back from the document to show what the reader set and what it
 * restored. LogReader objects are created just before the calls whose log output is counted.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DidiRes/Common/XmlDocument.h"
#include "jovixserv/common/tests/LogReader.h"
#include "testing/TempDir.h"

namespace {

// The two documents differ in their namespaces and in Version, 1.1 against 1.0, so a result shows
// which one it came from.
const wchar_t* kWithDefault =
    L"<DidiResource xmlns='urn:didi' xmlns:p='urn:parts'><FILES/><ATTRIBUTES>"
    L"<ATTRIBUTE Name=\"Version\">1.1</ATTRIBUTE><ATTRIBUTE Name=\"Part Count\">4</ATTRIBUTE>"
    L"</ATTRIBUTES><p:part n='1'/></DidiResource>";
const wchar_t* kWithout =
    L"<DidiResource><FILES/><ATTRIBUTES>"
    L"<ATTRIBUTE Name=\"Version\">1.0</ATTRIBUTE><ATTRIBUTE Name=\"Part Count\">4</ATTRIBUTE>"
    L"</ATTRIBUTES></DidiResource>";

std::wstring NameOf(IXMLDOMNode* node) {
    std::wstring name;
    node->get_nodeName(&name);
    return name;
}

// Reads the property from the document, not from the reader, so it also works after the reader is
// gone.
std::wstring Selection(IXMLDOMDocument2* document) {
    std::wstring text;
    EXPECT_EQ(document->getProperty(L"SelectionNamespaces", &text), S_OK);
    return text;
}

}  // namespace

TEST(XmlDocumentReader, DefaultNamespaceGetsThePrefixX) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(reader.LoadXml(kWithDefault, &root), S_OK);
    // The default namespace comes first because urn:didi sorts before urn:parts, not because it is
    // the default.
    EXPECT_EQ(Selection(reader.Document()), L"xmlns:X='urn:didi' xmlns:p='urn:parts'");
    std::wstring uri;
    EXPECT_TRUE(reader.FindNamespaceUri(L"", &uri));
    EXPECT_EQ(uri, L"urn:didi");
    EXPECT_TRUE(reader.FindNamespaceUri(L"p", &uri));
    EXPECT_EQ(uri, L"urn:parts");
    // X exists only in the selection text; the map holds the default namespace under the empty
    // prefix.
    EXPECT_FALSE(reader.FindNamespaceUri(L"X", &uri));
}

TEST(XmlDocumentReader, NamespacesAreOrderedByUriAndTheFirstPrefixOfAUriIsKept) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    // Two prefixes share urn:a, the URIs are declared out of order, and XML2 only begins like the
    // reserved prefix.
    ASSERT_EQ(reader.LoadXml(L"<r xmlns:z='urn:a' xmlns:b='urn:c' xmlns:y='urn:a' xmlns:XML2='urn:b'/>", &root),
              S_OK);
    EXPECT_EQ(Selection(reader.Document()), L"xmlns:z='urn:a' xmlns:XML2='urn:b' xmlns:b='urn:c'");
    std::wstring uri;
    // y came second for urn:a and was dropped, so z is the one prefix for that URI.
    EXPECT_FALSE(reader.FindNamespaceUri(L"y", &uri));
    EXPECT_FALSE(reader.FindNamespaceUri(L"xml", &uri));
}

TEST(XmlDocumentReader, SelectsWithAndWithoutADefaultNamespace) {
    // The default prefix goes before the whole query once: later steps name the
    // default namespace themselves.
    struct Case {
        const wchar_t* document;
        const wchar_t* query;
        const wchar_t* version;
    } cases[] = {
        {kWithDefault, L"ATTRIBUTES/X:ATTRIBUTE[@Name = \"Version\"]", L"1.1"},
        {kWithout, L"ATTRIBUTES/ATTRIBUTE[@Name = \"Version\"]", L"1.0"},
    };
    // The same "FILES" query works on both documents, as the reader adds the prefix only where a
    // default namespace was declared.
    for (const auto& c : cases) {
        CXmlDocumentReader reader;
        CComPtr<IXMLDOMElement> root;
        ASSERT_EQ(reader.LoadXml(c.document, &root), S_OK);
        CComPtr<IXMLDOMElement> files;
        ASSERT_EQ(reader.SelectSingleNode(root, L"FILES", &files), S_OK);
        EXPECT_EQ(NameOf(files), L"FILES");
        CComPtr<IXMLDOMElement> version;
        ASSERT_EQ(reader.SelectSingleNode(root, c.query, &version), S_OK);
        std::wstring text;
        ASSERT_EQ(reader.GetText(version, &text), S_OK);
        EXPECT_EQ(text, c.version);
    }
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root, none;
    ASSERT_EQ(reader.LoadXml(kWithDefault, &root), S_OK);
    // Only the first step gets the prefix. The second one then looks for an ATTRIBUTE in no
    // namespace, and this document has none.
    EXPECT_EQ(reader.SelectSingleNode(root, L"ATTRIBUTES/ATTRIBUTE", &none), E_INVALIDARG);
}

TEST(XmlDocumentReader, NoMatchOrAQueryThatDoesNotEvaluateIsInvalidArgWithoutALogLine) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(reader.LoadXml(kWithDefault, &root), S_OK);
    LogReader log;
    // The first two are valid queries without a match. The others do not evaluate once the prefix
    // is in front: ".//FILES", for one, turns into "X:.//FILES".
    for (const wchar_t* query : {L"NOTHING", L"ATTRIBUTES/ATTRIBUTE[@Name = \"Genre\"]", L".//FILES", L"[", L"q:x"}) {
        CComPtr<IXMLDOMElement> found;
        EXPECT_EQ(reader.SelectSingleNode(root, query, &found), E_INVALIDARG);
        EXPECT_EQ(found.p, nullptr);
    }
    EXPECT_EQ(log.NewText(), "");
}

TEST(XmlDocumentReader, ArgumentFailures) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    {
        LogReader log;
        EXPECT_EQ(reader.LoadXml(L"", &root), E_INVALIDARG);
        EXPECT_EQ(reader.LoadXml(nullptr, &root), E_INVALIDARG);
        // One line for the empty text and one for the null text: both are reported the same way.
        const auto lines = log.NewLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("[3] Invalid string (", 0), 0u) << lines[0];
    }
    LogReader log;
    EXPECT_EQ(reader.LoadXml(L"<r/>", nullptr), E_POINTER);
    ASSERT_EQ(reader.LoadXml(L"<r><a/></r>", &root), S_OK);
    CComPtr<IXMLDOMElement> found;
    EXPECT_EQ(reader.SelectSingleNode(root, L"", &found), E_INVALIDARG);
    EXPECT_EQ(reader.SelectSingleNode(root, L"a", nullptr), E_POINTER);
    EXPECT_EQ(reader.SelectSingleNode(nullptr, L"a", &found), E_POINTER);
    // A match that is not an element.
    EXPECT_EQ(reader.SelectSingleNode(root, L"self::node()/..", &found), E_NOINTERFACE);
    // One line for each of the five failed calls; the successful load between them adds none. The
    // last failure selects the document node, the parent of the root, which cannot be handed out
    // as an element.
    EXPECT_EQ(log.NewLines().size(), 5u);
}

TEST(XmlDocumentReader, MalformedTextRecordsTheParseErrorWithoutALogLine) {
    CXmlDocumentReader reader;
    // The values of a reader that has not failed yet.
    EXPECT_EQ(reader.ParseError().line, -1);
    EXPECT_EQ(reader.ParseError().errorCode, 0);
    LogReader log;
    CComPtr<IXMLDOMElement> root;
    EXPECT_EQ(reader.LoadXml(L"<a>\n<b></a>", &root), E_FAIL);
    EXPECT_EQ(root.p, nullptr);
    EXPECT_EQ(reader.ParseError().line, 2);
    EXPECT_LT(reader.ParseError().errorCode, 0);
    EXPECT_FALSE(reader.ParseError().reason.empty());
    EXPECT_EQ(log.NewText(), "");
}

TEST(XmlDocumentReader, LoadFile) {
    testing_support::TempDir dir;
    const auto path = dir.Path() / "library.xml";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the reader opens it.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Library Path=\"/x\">"
                           "<Item ID=\"a/1\" Length=\"0x1E\"/></Library>";
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(reader.LoadFile(path.wstring().c_str(), &root), S_OK);
    CComPtr<IXMLDOMElement> item;
    ASSERT_EQ(reader.SelectSingleNode(root, L"Item", &item), S_OK);
    std::int32_t length = 0;
    EXPECT_EQ(reader.GetAttribute(item, L"Length", &length), S_OK);
    // 0x1E is 1 * 16 + 14 = 30.
    EXPECT_EQ(length, 30);

    CXmlDocumentReader missing;
    CComPtr<IXMLDOMElement> none;
    EXPECT_EQ(missing.LoadFile((dir.Path() / "none.xml").wstring().c_str(), &none), E_FAIL);
    // The HRESULT of the load is the general E_FAIL; that the file was missing shows only in the
    // parse error.
    EXPECT_EQ(missing.ParseError().errorCode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Refused by the argument check, before any file is opened.
    EXPECT_EQ(missing.LoadFile(L"", &none), E_INVALIDARG);
}

TEST(XmlDocumentReader, AttributeReaders) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    // One element carries a value for every case below, and the attribute name serves as the case
    // name.
    ASSERT_EQ(reader.LoadXml(L"<r t='t' true='true' one='1' f='f' false='false' zero='0' True='True' yes='yes' "
                             L"empty='' hex='0x1F' HEX='0XaB' neg='-12' pos='+7' tail='12a' x='0x' sign='-' "
                             L"space=' 1' big='2147483648' min='-2147483648' hexbig='0x80000000' text='caf\u00e9'/>",
                             &root),
              S_OK);
    struct BoolCase {
        const wchar_t* name;
        HRESULT result;
        bool value;
    } bools[] = {
        {L"t", S_OK, true},   {L"true", S_OK, true},         {L"one", S_OK, true},
        {L"f", S_OK, false},  {L"false", S_OK, false},       {L"zero", S_OK, false},
        {L"True", E_INVALIDARG, false}, {L"yes", E_INVALIDARG, false}, {L"empty", E_INVALIDARG, false},
    };
    for (const auto& c : bools) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        LogReader log;
        // Starts as the opposite of the expected value, so a success has to write it, and a
        // failure that wrote false would show.
        bool value = !c.value;
        const bool before = value;
        EXPECT_EQ(reader.GetAttribute(root, c.name, &value), c.result);
        EXPECT_EQ(value, c.result == S_OK ? c.value : before);
        // A value that is present but unreadable is logged once, unlike a missing attribute.
        EXPECT_EQ(log.NewLines().size(), c.result == S_OK ? 0u : 1u);
    }
    // "min" is the lowest 32-bit value and is accepted, while "big" has the same digits without
    // the minus and is refused. "x" is a bare 0x, "sign" a lone minus, and "space" shows that
    // leading blanks are not skipped.
    struct IntCase {
        const wchar_t* name;
        HRESULT result;
        std::int32_t value;
    } ints[] = {
        {L"hex", S_OK, 31},       {L"HEX", S_OK, 0xAB},     {L"neg", S_OK, -12},   {L"pos", S_OK, 7},
        {L"zero", S_OK, 0},       {L"min", S_OK, -2147483647 - 1},
        {L"tail", E_FAIL, 0},     {L"empty", E_FAIL, 0},    {L"x", E_FAIL, 0},     {L"sign", E_FAIL, 0},
        {L"space", E_FAIL, 0},    {L"big", E_FAIL, 0},      {L"hexbig", E_FAIL, 0},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        LogReader log;
        // 99 is not among the expected values, so an unwanted write or a missing one is noticed.
        std::int32_t value = 99;
        EXPECT_EQ(reader.GetAttribute(root, c.name, &value), c.result);
        EXPECT_EQ(value, c.result == S_OK ? c.value : 99);
        EXPECT_EQ(log.NewLines().size(), c.result == S_OK ? 0u : 1u);
    }
    std::wstring text;
    EXPECT_EQ(reader.GetAttribute(root, L"text", &text), S_OK);
    EXPECT_EQ(text, L"caf\u00e9");
}

// All three kinds start with a value that must survive, and nothing may be logged, as an absent
// attribute is an ordinary case.
TEST(XmlDocumentReader, MissingAttributeLeavesTheValueAndLogsNothing) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(reader.LoadXml(L"<r/>", &root), S_OK);
    LogReader log;
    std::wstring text = L"kept";
    std::int32_t number = 5;
    bool flag = true;
    EXPECT_EQ(reader.GetAttribute(root, L"a", &text), E_INVALIDARG);
    EXPECT_EQ(reader.GetAttribute(root, L"a", &number), E_INVALIDARG);
    EXPECT_EQ(reader.GetAttribute(root, L"a", &flag), E_INVALIDARG);
    EXPECT_EQ(text, L"kept");
    EXPECT_EQ(number, 5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(log.NewText(), "");
}

TEST(XmlDocumentReader, TheRootOutlivesTheReaderWhichRestoresTheSelection) {
    // Declared outside the block so that it is still held when the reader is destroyed.
    CComPtr<IXMLDOMElement> root;
    {
        CXmlDocumentReader reader;
        ASSERT_EQ(reader.LoadXml(kWithDefault, &root), S_OK);
    }
    CComPtr<IXMLDOMDocument> owner;
    // With the reader gone, the root is the only way back to the document.
    ASSERT_EQ(root->get_ownerDocument(&owner), S_OK);
    CComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(XmlQuery(owner.p, &document), S_OK);
    EXPECT_EQ(Selection(document), L"");
    std::wstring name;
    root->get_nodeName(&name);
    EXPECT_EQ(name, L"DidiResource");

    // A reader set up on a document that had selection namespaces puts them back.
    ASSERT_EQ(document->setProperty(L"SelectionNamespaces", L"xmlns:q='urn:q'"), S_OK);
    {
        CXmlDocumentReader reader;
        // No load here: the reader takes the document from the root and saves the q mapping before
        // replacing it.
        ASSERT_EQ(reader.SetupNamespaces(root), S_OK);
        EXPECT_EQ(Selection(document), L"xmlns:X='urn:didi' xmlns:p='urn:parts'");
        CComPtr<IXMLDOMElement> part;
        EXPECT_EQ(reader.SelectSingleNode(root, L"p:part", &part), E_INVALIDARG);  // X:p:part
        CComPtr<IXMLDOMNode> node;
        // The same query works when asked of the node directly, because no prefix is added and p
        // is mapped in the document while the reader lives.
        EXPECT_EQ(root->selectSingleNode(L"p:part", &node), S_OK);
    }
    EXPECT_EQ(Selection(document), L"xmlns:q='urn:q'");
}

// Checks both sides of the 100-character buffer, which includes the terminator, for the URI and
// for the prefix.
TEST(XmlDocumentReader, NamespaceTextsBeyondTheBufferFailTheLoad) {
    // 4 characters of "urn:" and 95 more make 99, the longest text that fits.
    const std::wstring uri99 = L"urn:" + std::wstring(95, L'u');
    const std::wstring uri100 = uri99 + L"u";
    const std::wstring prefix100(100, L'p');
    struct Case {
        std::wstring document;
        HRESULT result;
    } cases[] = {
        {L"<r xmlns='" + uri99 + L"'/>", S_OK},
        {L"<r xmlns='" + uri100 + L"'/>", E_XML_BUFFERTOOSMALL},
        {L"<r xmlns:" + prefix100.substr(1) + L"='urn:a'/>", S_OK},
        {L"<r xmlns:" + prefix100 + L"='urn:a'/>", E_XML_BUFFERTOOSMALL},
    };
    for (const auto& c : cases) {
        CXmlDocumentReader reader;
        CComPtr<IXMLDOMElement> root;
        EXPECT_EQ(reader.LoadXml(c.document.c_str(), &root), c.result);
        // The text itself is well formed in all cases, yet no root may come out when the namespace
        // setup fails.
        EXPECT_EQ(root.p != nullptr, c.result == S_OK);
    }
}
