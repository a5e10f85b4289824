/*
 * Exercises the DOM document through its COM interfaces: parsing from text and files, building and
 * editing trees, selecting nodes, and writing markup back. Tests create documents with NewDocument
 * or Load, then compare the serialised markup, text and HRESULTs with exact expectations. Those
 * that need files use a temporary directory of their own. Several load the output again, so that
 * what the serialiser writes is checked against what the parser accepts. Others hold node objects
 * across edits, reloads or the release of the document, which pins down the lifetime rules.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "testing/TempDir.h"
#include "platform/xml/tests/XmlTestSupport.h"

using namespace xml_test;

namespace {

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps the bytes exact, and an existing file is truncated. The temporary stream
    // closes at the end of the statement, so the file is complete before it is loaded.
    std::ofstream(path, std::ios::binary) << bytes;
}

// ASCII text as UTF-16LE bytes.
std::string Utf16Le(const std::string& ascii) {
    std::string bytes;
    // The braces build a string of two characters, so "<" becomes the bytes 3C 00; parentheses
    // would take `c` as a repeat count. No byte order mark is added.
    for (char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// What standard error receives while `work` runs.
std::string StandardErrorOf(const std::function<void()>& work) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "stderr";
    // Sends out what is already buffered, so that it does not end up in the captured file.
    std::fflush(stderr);
    // Keeps the real standard error open under another descriptor, to be put back after the work.
    const int saved = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Redirecting descriptor 2 itself also catches what a C library prints, which replacing a C++
    // stream buffer would miss.
    dup2(fd, 2);
    close(fd);
    work();
    // Has to come before descriptor 2 is restored; otherwise buffered output would go to the real
    // standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that the declared encoding cannot convert: libxml2 reports them on its own error
// channel, which must not print; the load fails with a reason like any other.
}  // namespace

TEST(XmlDocument, UnconvertibleBytesFailQuietlyWithAReason) {
    testing_support::TempDir dir;
    const auto path = dir.Path() / "broken.xml";
    // The escape sequence ESC $ B switches ISO-2022-JP to a two-byte character set, in which 0xFF
    // is not a valid byte.
    WriteBytes(path, "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><a>\x1b$B\xff\xff</a>");
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    // Starts as true, so the check below passes only if load really writes false.
    bool ok = true;
    const std::string printed = StandardErrorOf([&] { document->load(Wide(path).c_str(), &ok); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, "");
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(document->get_parseError(&error), S_OK);
    std::wstring reason;
    error->get_reason(&reason);
    EXPECT_FALSE(reason.empty());
}

TEST(XmlDocument, BuildsAndSerialisesWithTheDeclarationFirst) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    CComPtr<IXMLDOMProcessingInstruction> declaration;
    // The XML declaration is represented as a processing instruction with the target "xml", and is
    // appended before the root so that it comes first.
    ASSERT_EQ(document->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\"", &declaration), S_OK);
    // The second argument may be null when the caller does not need the appended node back.
    ASSERT_EQ(document->appendChild(declaration, nullptr), S_OK);
    CComPtr<IXMLDOMNode> node;
    ASSERT_EQ(document->createNode(NODE_ELEMENT, L"Library", L"", &node), S_OK);
    CComPtr<IXMLDOMElement> root;
    // createNode gives the general node interface; the element methods need a query for
    // IXMLDOMElement.
    ASSERT_EQ(XmlQuery(node, &root), S_OK);
    // The value contains "&", "<", ">" and a double quote, each of which has to be escaped inside
    // an attribute.
    ASSERT_EQ(root->setAttribute(L"Path", L"/a&b/<c>\"d\""), S_OK);
    ASSERT_EQ(document->putref_documentElement(root), S_OK);
    CComPtr<IXMLDOMElement> item;
    ASSERT_EQ(document->createElement(L"Item", &item), S_OK);
    ASSERT_EQ(item->put_text(L"caf\u00e9 \u20ac <&>"), S_OK);
    ASSERT_EQ(root->appendChild(item, nullptr), S_OK);

    // Each top-level node is followed by CR LF, and nothing is added inside the root. The double
    // quote is escaped as it stands in an attribute, while the accented letter and the euro sign
    // stay literal.
    EXPECT_EQ(XmlOf(document),
              L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              L"<Library Path=\"/a&amp;b/&lt;c&gt;&quot;d&quot;\"><Item>caf\u00e9 \u20ac &lt;&amp;&gt;</Item></Library>\r\n");
    // What was written reads back the same.
    CComPtr<IXMLDOMDocument2> again = Load(XmlOf(document).c_str());
    CComPtr<IXMLDOMElement> loadedRoot;
    ASSERT_EQ(again->get_documentElement(&loadedRoot), S_OK);
    std::wstring path;
    EXPECT_EQ(loadedRoot->getAttribute(L"Path", &path), S_OK);
    EXPECT_EQ(path, L"/a&b/<c>\"d\"");
    EXPECT_EQ(TextOf(loadedRoot), L"caf\u00e9 \u20ac <&>");
}

TEST(XmlDocument, ParseErrorsGiveLineCodeAndReason) {
    struct Case {
        const wchar_t* text;
        LONG line;
    } cases[] = {
        {L"", 1},
        {L"<a>", 1},
        {L"<a>\n<b>\n</a>", 3},
        {L"<a></a><b/>", 1},
        {L"<a x='1' x='2'/>", 1},
        {L"<a>\n\n<p:b/></a>", 3},  // undeclared prefix
        {L"<a>&undefined;</a>", 1},
    };
    for (const auto& c : cases) {
        // Narrowing character by character is enough for the trace, because the cases are plain
        // ASCII.
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)));
        CComPtr<IXMLDOMDocument2> document = NewDocument();
        bool ok = true;
        // A document that does not parse gives S_FALSE, which SUCCEEDED accepts, so callers have
        // to look at `ok` or compare with S_OK.
        EXPECT_EQ(document->loadXML(c.text, &ok), S_FALSE);
        EXPECT_FALSE(ok);
        CComPtr<IXMLDOMParseError> error;
        ASSERT_EQ(document->get_parseError(&error), S_OK);
        LONG code = 0, line = 0;
        std::wstring reason;
        error->get_errorCode(&code);
        error->get_line(&line);
        error->get_reason(&reason);
        // Failures carry a negative code, as failed HRESULTs do; 0 is kept for a successful load.
        EXPECT_LT(code, 0);
        EXPECT_EQ(line, c.line);
        EXPECT_FALSE(reason.empty());
        // libxml2 ends its messages with a newline, which must not reach the reason.
        EXPECT_NE(reason.back(), L'\n');
    }
}

TEST(XmlDocument, SuccessfulLoadClearsTheParseError) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    bool ok = true;
    // Fails on purpose, so that there is an error for the next load to clear.
    document->loadXML(L"<a>", &ok);
    ASSERT_EQ(document->loadXML(L"<b/>", &ok), S_OK);
    CComPtr<IXMLDOMParseError> error;
    document->get_parseError(&error);
    // Starts as nonzero, so a 0 below must have been written by the getter.
    LONG code = -1;
    error->get_errorCode(&code);
    EXPECT_EQ(code, 0);
}

TEST(XmlDocument, ExternalEntitiesAreNeverRead) {
    testing_support::TempDir dir;
    WriteBytes(dir.Path() / "secret.txt", "SECRET");
    // The entity points at a real, readable file, so its text would appear in the document if the
    // parser followed the reference.
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" +
                             (dir.Path() / "secret.txt").string() +
                             "\">]>\n<r>before &ext; after</r>";
    WriteBytes(dir.Path() / "doc.xml", text);
    // Text and file loads are separate entry points, so both have to keep external entities out.
    for (bool fromFile : {false, true}) {
        CComPtr<IXMLDOMDocument2> document = NewDocument();
        bool ok = false;
        if (fromFile)
            document->load(Wide(dir.Path() / "doc.xml").c_str(), &ok);
        else
            document->loadXML(std::wstring(text.begin(), text.end()).c_str(), &ok);
        if (!ok) continue;  // refusing the document is as good
        // The content is looked for in three places: the markup, the text of the root, and the
        // text of every selected node.
        EXPECT_EQ(XmlOf(document).find(L"SECRET"), std::wstring::npos);
        CComPtr<IXMLDOMElement> root;
        ASSERT_EQ(document->get_documentElement(&root), S_OK);
        EXPECT_EQ(TextOf(root).find(L"SECRET"), std::wstring::npos);
        CComPtr<IXMLDOMNodeList> all;
        ASSERT_EQ(document->selectNodes(L"//node()", &all), S_OK);
        // node.Release() empties the pointer before nextNode writes to it again; without it the
        // reference to the previous node would be lost.
        for (CComPtr<IXMLDOMNode> node; all->nextNode(&node) == S_OK; node.Release())
            EXPECT_EQ(TextOf(node).find(L"SECRET"), std::wstring::npos);
    }
}

TEST(XmlDocument, LoadsFilesInTheirDeclaredEncoding) {
    testing_support::TempDir dir;
    // The four files hold the same word: é is C3 A9 in UTF-8, E9 in ISO-8859-1 and E9 00 in
    // UTF-16LE. The UTF-16 bytes contain zeros, so their length is given: 2 for the byte order
    // mark and 11 characters of 2 bytes make 24.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>caf\xC3\xA9</a>"},
        {"bom.xml", "\xEF\xBB\xBF<a>caf\xC3\xA9</a>"},
        {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>"},
        {"utf16.xml", std::string("\xFF\xFE<\0a\0>\0c\0a\0f\0\xE9\0<\0/\0a\0>\0", 24)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path() / c.name, c.bytes);
        CComPtr<IXMLDOMDocument2> document = NewDocument();
        bool ok = false;
        ASSERT_EQ(document->load(Wide(dir.Path() / c.name).c_str(), &ok), S_OK);
        CComPtr<IXMLDOMElement> root;
        ASSERT_EQ(document->get_documentElement(&root), S_OK);
        // The decoded text is the same whatever the encoding of the file.
        EXPECT_EQ(TextOf(root), L"caf\u00e9");
    }
}

TEST(XmlDocument, MissingFileIsAFailedLoadWithTheSystemReason) {
    testing_support::TempDir dir;
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    bool ok = true;
    // A file that cannot be read counts as a failed load, S_FALSE with `ok` false, and the cause
    // is found in the parse error.
    EXPECT_EQ(document->load(Wide(dir.Path() / "none.xml").c_str(), &ok), S_FALSE);
    EXPECT_FALSE(ok);
    CComPtr<IXMLDOMParseError> error;
    document->get_parseError(&error);
    LONG code = 0;
    std::wstring reason;
    error->get_errorCode(&code);
    error->get_reason(&reason);
    // The code is the system error wrapped as an HRESULT, so callers can tell a missing file from
    // bad markup.
    EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reason, L"The system cannot find the file specified.");
    // An empty path is a wrong argument and gives a real failure code, unlike a path to a missing
    // file.
    EXPECT_EQ(document->load(L"", &ok), E_INVALIDARG);
}

TEST(XmlDocument, LoadedDeclarationIsTheFirstNode) {
    testing_support::TempDir dir;
    // The expected data keeps the quotes as written but not the blanks around it: `<?xml
    // version='1.0' ?>` gives `version='1.0'`. One UTF-16 file has no byte order mark, so its
    // encoding has to be recognised from the first bytes.
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* declaration;  // null: none
    } cases[] = {
        {"plain.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>", L"version=\"1.0\" encoding=\"utf-8\""},
        {"bom.xml", "\xEF\xBB\xBF<?xml  version='1.0' ?><a/>", L"version='1.0'"},
        {"utf16.xml", "\xFF\xFE" + Utf16Le("<?xml version='1.0'?><a/>"), L"version='1.0'"},
        {"utf16-no-bom.xml", Utf16Le("<?xml version='1.0' encoding='UTF-16'?><a/>"),
         L"version='1.0' encoding='UTF-16'"},
        {"none.xml", "<a/>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.Path() / c.name, c.bytes);
        CComPtr<IXMLDOMDocument2> document = NewDocument();
        bool ok = false;
        ASSERT_EQ(document->load(Wide(dir.Path() / c.name).c_str(), &ok), S_OK);
        CComPtr<IXMLDOMNode> first;
        ASSERT_EQ(document->get_firstChild(&first), S_OK);
        // Without a declaration in the file none is made up, and the root is the first child.
        if (c.declaration == nullptr) {
            EXPECT_EQ(NameOf(first), L"a");
            continue;
        }
        // libxml2 keeps the declaration as fields of its document and not as a node, yet here it
        // has to appear as an ordinary processing instruction.
        CComPtr<IXMLDOMProcessingInstruction> instruction;
        ASSERT_EQ(XmlQuery(first, &instruction), S_OK);
        std::wstring target, data;
        instruction->get_target(&target);
        instruction->get_data(&data);
        EXPECT_EQ(target, L"xml");
        EXPECT_EQ(data, c.declaration);
    }
}

// What a document serialises to loads again, with what its internal subset declares.
TEST(XmlDocument, InternalSubsetsSerialiseToTextThatLoadsAgain) {
    // Each case has a default attribute value with an escaped "<", which must not come out bare
    // when written. They vary the quotes, add the numeric form &#60;, and mix in a reference to a
    // declared entity.
    const wchar_t* cases[] = {
        L"<!DOCTYPE r [<!ATTLIST t a CDATA \"&lt;\">]><r></r>",
        L"<!DOCTYPE r [<!ATTLIST t a CDATA \"x&lt;&amp;&#60;'&quot;y\">]><r></r>",
        L"<!DOCTYPE r [<!ATTLIST t a CDATA '&lt;\"'>]><r></r>",
        L"<!DOCTYPE r [<!ENTITY e \"v\"><!ATTLIST t a CDATA \"&e;&lt;\">]><r></r>",
    };
    for (const wchar_t* text : cases) {
        SCOPED_TRACE(std::string(text, text + wcslen(text)));
        CComPtr<IXMLDOMDocument2> document = Load(text);
        const std::wstring saved = XmlOf(document);
        CComPtr<IXMLDOMDocument2> again = Load(saved.c_str());
        // The second output is compared with the first and not with the source text, as the writer
        // may choose other quotes or references than the source had.
        EXPECT_EQ(XmlOf(again), saved);
    }
}

TEST(XmlDocument, SaveWritesUtf8AndLoadReadsItBack) {
    testing_support::TempDir dir;
    CComPtr<IXMLDOMDocument2> document = Load(L"<?xml version=\"1.0\" encoding=\"utf-8\"?><a n=\"\u00fc\">\u20ac</a>");
    const auto path = dir.Path() / "out.xml";
    WriteBytes(path, std::string(1000, 'x'));  // a longer old file leaves nothing behind
    ASSERT_EQ(document->save(Wide(path).c_str()), S_OK);
    // The expected bytes are UTF-8: ü is C3 BC and € is E2 82 AC. The file has the same CR LF
    // after each top-level node as the serialised text.
    EXPECT_EQ(testing_support::ReadFile(path),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a n=\"\xC3\xBC\">\xE2\x82\xAC</a>\r\n");
    // save does not create missing directories; it reports that the path was not found.
    EXPECT_EQ(document->save(Wide(dir.Path() / "no" / "such" / "dir.xml").c_str()),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(XmlDocument, BlankTextBetweenElementsIsDroppedUnlessPreserved) {
    // Holds three blank runs directly inside `<r>`, the text " x ", which is not blank, and a
    // blank text protected by xml:space="preserve".
    const wchar_t* text = L"<r>\n  <a> x </a>\n  <b xml:space=\"preserve\">  </b>\n</r>";
    CComPtr<IXMLDOMDocument2> document = Load(text);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    CComPtr<IXMLDOMNodeList> children;
    root->get_childNodes(&children);
    LONG count = 0;
    children->get_length(&count);
    // Of the five parsed children (blank, a, blank, b, blank) only the two elements are left.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(XmlOf(root), L"<r><a> x </a><b xml:space=\"preserve\">  </b></r>");

    CComPtr<IXMLDOMDocument2> keeping = NewDocument();
    // Set before loadXML so that it applies to this load.
    keeping->put_preserveWhiteSpace(true);
    bool ok = false;
    keeping->loadXML(text, &ok);
    CComPtr<IXMLDOMElement> keptRoot;
    keeping->get_documentElement(&keptRoot);
    // With white space preserved, the root serialises to exactly the text that was loaded.
    EXPECT_EQ(XmlOf(keptRoot), text);
}

TEST(XmlDocument, NodesKeepTheDocumentAlive) {
    CComPtr<IXMLDOMElement> child;
    {
        // This is the test's own pointer to the document; after the block only `child` is left to
        // hold the document.
        CComPtr<IXMLDOMDocument2> document = Load(L"<r><c>text</c></r>");
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(document->selectSingleNode(L"/r/c", &node), S_OK);
        ASSERT_EQ(XmlQuery(node, &child), S_OK);
    }
    EXPECT_EQ(TextOf(child), L"text");
    // The document itself can still be reached from the node, with its whole tree.
    CComPtr<IXMLDOMDocument> owner;
    ASSERT_EQ(child->get_ownerDocument(&owner), S_OK);
    EXPECT_EQ(XmlOf(owner), L"<r><c>text</c></r>\r\n");
}

TEST(XmlDocument, NodesOfAReplacedDocumentStayUsable) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<old><c>1</c></old>");
    CComPtr<IXMLDOMElement> oldRoot;
    document->get_documentElement(&oldRoot);
    bool ok = false;
    // Loading again gives the document a new tree, while `oldRoot` still refers to a node of the
    // previous one.
    ASSERT_EQ(document->loadXML(L"<new/>", &ok), S_OK);
    // The old tree is still complete, including children for which no object was made.
    EXPECT_EQ(XmlOf(oldRoot), L"<old><c>1</c></old>");
    CComPtr<IXMLDOMElement> newRoot;
    document->get_documentElement(&newRoot);
    EXPECT_EQ(NameOf(newRoot), L"new");
    // A node of the old tree cannot be moved into the new one.
    EXPECT_EQ(newRoot->appendChild(oldRoot, nullptr), E_INVALIDARG);
}

TEST(XmlDocument, PutTextKeepsObjectsOfReplacedChildrenValid) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r><a>1</a>tail</r>");
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    CComPtr<IXMLDOMNode> a, tail;
    root->get_firstChild(&a);
    root->get_lastChild(&tail);
    // Setting the text of an element replaces all its children, here the element `<a>` and the
    // text "tail".
    ASSERT_EQ(root->put_text(L"new"), S_OK);
    EXPECT_EQ(XmlOf(root), L"<r>new</r>");
    // A replaced child is detached but not freed while objects refer to it, so it keeps its own
    // content.
    EXPECT_EQ(XmlOf(a), L"<a>1</a>");
    EXPECT_EQ(TextOf(tail), L"tail");
    CComPtr<IXMLDOMNode> parent;
    // No parent is reported as S_FALSE, as for other relatives that do not exist.
    EXPECT_EQ(a->get_parentNode(&parent), S_FALSE);
    // A detached child can be put back.
    ASSERT_EQ(root->appendChild(a, nullptr), S_OK);
    // The child goes after the text set before, because appendChild adds at the end.
    EXPECT_EQ(XmlOf(root), L"<r>new<a>1</a></r>");
}

TEST(XmlDocument, AppendChildRefusesWhatWouldBreakTheTree) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r><a><b/></a></r>");
    CComPtr<IXMLDOMNode> r, a, b;
    document->selectSingleNode(L"/r", &r);
    document->selectSingleNode(L"/r/a", &a);
    document->selectSingleNode(L"//b", &b);
    // `<b>` lies inside `<a>`, so this move would create a cycle that a walk of the tree could not
    // leave.
    EXPECT_EQ(b->appendChild(a, nullptr), E_FAIL);  // a would hold itself
    EXPECT_EQ(a->appendChild(a, nullptr), E_FAIL);
    EXPECT_EQ(a->appendChild(document, nullptr), E_FAIL);
    // A null child is a wrong argument, E_INVALIDARG, while a real node in a place where it may
    // not go gives E_FAIL.
    EXPECT_EQ(a->appendChild(nullptr, nullptr), E_INVALIDARG);
    CComPtr<IXMLDOMElement> second;
    document->createElement(L"second", &second);
    EXPECT_EQ(document->appendChild(second, nullptr), E_FAIL);  // one document element
    CComPtr<IXMLDOMText> text;
    document->createTextNode(L"x", &text);
    // XML allows no character data outside the root element, so a text node is refused at document
    // level.
    EXPECT_EQ(document->appendChild(text, nullptr), E_FAIL);
    CComPtr<IXMLDOMNode> attribute;
    ASSERT_EQ(document->selectSingleNode(L"/r", &attribute), S_OK);
    // Moving works and keeps the order.
    CComPtr<IXMLDOMNode> moved;
    // The child already has a parent, so appending it first takes it out of `<a>`, which is then
    // written as `<a/>`.
    ASSERT_EQ(r->appendChild(b, &moved), S_OK);
    // The out parameter gives back the very object that was passed in, not a second one for the
    // same node.
    EXPECT_EQ(moved.p, b.p);
    EXPECT_EQ(XmlOf(r), L"<r><a/><b/></r>");
    // Adjacent text nodes stay separate objects.
    CComPtr<IXMLDOMText> t1, t2;
    document->createTextNode(L"one", &t1);
    document->createTextNode(L"two", &t2);
    ASSERT_EQ(a->appendChild(t1, nullptr), S_OK);
    // xmlAddChild of libxml2 merges a text node into a text node before it and frees the added
    // one, which would leave `t2` without its node. Appending must therefore avoid that merge.
    ASSERT_EQ(a->appendChild(t2, nullptr), S_OK);
    EXPECT_EQ(TextOf(t1), L"one");
    EXPECT_EQ(TextOf(t2), L"two");
    // The text of the parent joins its text nodes in order, with nothing between them.
    EXPECT_EQ(TextOf(a), L"onetwo");
}

TEST(XmlDocument, InvalidNamesAreRefused) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    CComPtr<IXMLDOMElement> element;
    // The names are empty, start with a digit, contain a space, contain markup, or have a prefix
    // with no local part.
    for (const wchar_t* name : {L"", L"1a", L"a b", L"<a>", L"a:"}) {
        CComPtr<IXMLDOMNode> node;
        // The first character is printed as a number, which also works for the empty name (0).
        EXPECT_EQ(document->createNode(NODE_ELEMENT, name, L"", &node), E_FAIL) << static_cast<int>(name[0]);
    }
    CComPtr<IXMLDOMNode> prefixed;
    // A prefix needs a namespace, and the empty URI gives it none.
    EXPECT_EQ(document->createNode(NODE_ELEMENT, L"p:a", L"", &prefixed), E_FAIL);
    ASSERT_EQ(document->createElement(L"e", &element), S_OK);
    EXPECT_EQ(element->setAttribute(L"a b", L"x"), E_FAIL);
    EXPECT_EQ(element->setAttribute(L"q:a", L"x"), E_FAIL);  // undeclared prefix
    // A namespace declaration cannot be set as if it were an ordinary attribute.
    EXPECT_EQ(element->setAttribute(L"xmlns", L"urn:x"), E_FAIL);
    CComPtr<IXMLDOMProcessingInstruction> pi;
    // "?>" inside the data would end the instruction early when the document is read again.
    EXPECT_EQ(document->createProcessingInstruction(L"t", L"a?>b", &pi), E_FAIL);
}

TEST(XmlDocument, ElementsWithANamespace) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    CComPtr<IXMLDOMNode> root, child, plain;
    // A name without a prefix and with a URI makes that URI the default namespace of the element.
    ASSERT_EQ(document->createNode(NODE_ELEMENT, L"r", L"urn:a", &root), S_OK);
    ASSERT_EQ(document->createNode(NODE_ELEMENT, L"p:c", L"urn:b", &child), S_OK);
    ASSERT_EQ(document->appendChild(root, nullptr), S_OK);
    ASSERT_EQ(root->appendChild(child, nullptr), S_OK);
    CComPtr<IXMLDOMElement> childElement;
    XmlQuery(child, &childElement);
    // The prefix resolves because creating "p:c" declared `p` on this element.
    ASSERT_EQ(childElement->setAttribute(L"p:x", L"1"), S_OK);
    // Each namespace declaration is written on the element that was created with it, before the
    // ordinary attributes.
    EXPECT_EQ(XmlOf(document), L"<r xmlns=\"urn:a\"><p:c xmlns:p=\"urn:b\" p:x=\"1\"/></r>\r\n");
    std::wstring uri, prefix, base;
    child->get_namespaceURI(&uri);
    child->get_prefix(&prefix);
    child->get_baseName(&base);
    EXPECT_EQ(uri, L"urn:b");
    EXPECT_EQ(prefix, L"p");
    EXPECT_EQ(base, L"c");
    // The node name keeps the prefix, while the base name above is the part after the colon.
    EXPECT_EQ(NameOf(child), L"p:c");
    std::wstring value;
    EXPECT_EQ(childElement->getAttribute(L"p:x", &value), S_OK);
    EXPECT_EQ(value, L"1");
    CComPtr<IXMLDOMElement> rootElement;
    XmlQuery(root, &rootElement);
    // libxml2 keeps namespace declarations apart from attributes, so reading "xmlns" as an
    // attribute needs a lookup of its own.
    EXPECT_EQ(rootElement->getAttribute(L"xmlns", &value), S_OK);
    EXPECT_EQ(value, L"urn:a");
}

TEST(XmlDocument, AttributesReadSetAndRemove) {
    CComPtr<IXMLDOMDocument2> document = Load(L"<r a=\"1\" b=\"x&amp;y\"/>");
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    // Starts with other text, to show that a missing attribute empties the value and does not
    // leave it alone.
    std::wstring value = L"unchanged";
    EXPECT_EQ(root->getAttribute(L"missing", &value), S_FALSE);
    EXPECT_EQ(value, L"");
    EXPECT_EQ(root->getAttribute(L"b", &value), S_OK);
    EXPECT_EQ(value, L"x&y");
    CComPtr<IXMLDOMNode> attribute;
    ASSERT_EQ(root->selectSingleNode(L"@a", &attribute), S_OK);
    // An attribute on its own is written without the space that separates it inside a tag.
    EXPECT_EQ(XmlOf(attribute), L"a=\"1\"");
    ASSERT_EQ(root->setAttribute(L"a", L"2&<"), S_OK);
    // The object obtained earlier sees the new value, so setting an existing attribute must change
    // its node and not put another in its place.
    EXPECT_EQ(TextOf(attribute), L"2&<");
    EXPECT_EQ(root->removeAttribute(L"a"), S_OK);
    // The second removal finds nothing, which is S_FALSE and not an error.
    EXPECT_EQ(root->removeAttribute(L"a"), S_FALSE);
    EXPECT_EQ(TextOf(attribute), L"2&<");  // the object outlives its removal
    EXPECT_EQ(XmlOf(root), L"<r b=\"x&amp;y\"/>");
}

TEST(XmlDocument, NodeKindsNamesAndValues) {
    CComPtr<IXMLDOMDocument2> document =
        Load(L"<?xml version=\"1.0\"?><?pi data?><!--c--><r>t<![CDATA[<x>]]></r>");
    // The first processing instruction is the XML declaration. A CDATA section stays a node of its
    // own next to the text "t", and elements and the document have an empty value.
    struct Case {
        const wchar_t* path;
        DOMNodeType type;
        const wchar_t* name;
        const wchar_t* value;
    } cases[] = {
        {L"/processing-instruction()[1]", NODE_PROCESSING_INSTRUCTION, L"xml", L"version=\"1.0\""},
        {L"/processing-instruction('pi')", NODE_PROCESSING_INSTRUCTION, L"pi", L"data"},
        {L"/comment()", NODE_COMMENT, L"#comment", L"c"},
        {L"/r", NODE_ELEMENT, L"r", L""},
        {L"/r/text()[1]", NODE_TEXT, L"#text", L"t"},
        {L"/r/text()[2]", NODE_CDATA_SECTION, L"#cdata-section", L"<x>"},
        {L"/", NODE_DOCUMENT, L"#document", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
        CComPtr<IXMLDOMNode> node;
        ASSERT_EQ(document->selectSingleNode(c.path, &node), S_OK);
        DOMNodeType type;
        node->get_nodeType(&type);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(NameOf(node), c.name);
        std::wstring value;
        node->get_nodeValue(&value);
        EXPECT_EQ(value, c.value);
    }
    CComPtr<IXMLDOMNode> pi;
    document->selectSingleNode(L"/processing-instruction('pi')", &pi);
    CComPtr<IXMLDOMProcessingInstruction> instruction;
    ASSERT_EQ(XmlQuery(pi, &instruction), S_OK);
    CComPtr<IXMLDOMElement> notElement;
    // The object answers only to the interfaces of its own kind, and a refused query leaves the
    // pointer null.
    EXPECT_EQ(XmlQuery(pi, &notElement), E_NOINTERFACE);
    EXPECT_EQ(notElement.p, nullptr);
}

TEST(XmlDocument, PropertiesAndClasses) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    EXPECT_EQ(document->setProperty(L"SelectionLanguage", L"XPath"), S_OK);
    // Selection knows XPath only; the older pattern language is refused and not silently ignored.
    EXPECT_EQ(document->setProperty(L"SelectionLanguage", L"XSLPattern"), E_FAIL);
    EXPECT_EQ(document->setProperty(L"NewParser", true), S_OK);
    bool newParser = false;
    EXPECT_EQ(document->getProperty(L"NewParser", &newParser), S_OK);
    EXPECT_TRUE(newParser);
    EXPECT_EQ(document->setProperty(L"NoSuchProperty", true), E_FAIL);
    // Starts with other text, so the empty default must have been written.
    std::wstring namespaces = L"x";
    EXPECT_EQ(document->getProperty(L"SelectionNamespaces", &namespaces), S_OK);
    EXPECT_EQ(namespaces, L"");

    void* object = nullptr;
    EXPECT_EQ(XmlCreateInstance(CLSID_DOMDocument, IID_IXMLDOMDocument, &object), S_OK);
    // XmlCreateInstance returns a counted reference in a raw pointer, so it has to be released by
    // hand.
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(XmlCreateInstance(GUID_NULL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // The class is known but does not have this interface, unlike the unknown class above.
    EXPECT_EQ(XmlCreateInstance(CLSID_DOMDocument40, IID_IMXNamespaceManager, &object), E_NOINTERFACE);
    // `object` held an address after the first call, so null shows that a failed call clears it.
    EXPECT_EQ(object, nullptr);
}

TEST(XmlDocument, CharactersXmlDoesNotAllowBecomeTheReplacementCharacter) {
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    CComPtr<IXMLDOMElement> root;
    ASSERT_EQ(document->createElement(L"r", &root), S_OK);
    ASSERT_EQ(document->appendChild(root, nullptr), S_OK);
    // 0x01, 0x0B and U+FFFE are not allowed in XML 1.0, but the tab is. It has to be written as a
    // character reference, since a literal tab in an attribute is read back as a space.
    ASSERT_EQ(root->setAttribute(L"a", L"x\x01y\x0Bz\xFFFE\t"), S_OK);
    CComPtr<IXMLDOMText> text;
    // The carriage return also needs a character reference, because a parser turns a literal CR LF
    // into a single LF. U+1F600 lies beyond U+FFFF and must pass unchanged.
    ASSERT_EQ(document->createTextNode(L"t\x02u\U0001F600\r\n", &text), S_OK);
    ASSERT_EQ(root->appendChild(text, nullptr), S_OK);
    CComPtr<IXMLDOMDocument2> again = NewDocument();
    again->put_preserveWhiteSpace(true);
    bool ok = false;
    ASSERT_EQ(again->loadXML(XmlOf(document).c_str(), &ok), S_OK);
    CComPtr<IXMLDOMElement> loaded;
    again->get_documentElement(&loaded);
    std::wstring value;
    loaded->getAttribute(L"a", &value);
    // Each forbidden character became one U+FFFD, and the tab is still a tab.
    EXPECT_EQ(value, L"x\uFFFDy\uFFFDz\uFFFD\t");
    EXPECT_EQ(TextOf(loaded), L"t\uFFFDu\U0001F600\r\n");
}

TEST(XmlDocument, SeparateDocumentsOnSeparateThreads) {
    // Each round uses a document of its own, so the threads share nothing but the library's global
    // state. The thread's id and the round number are part of the text, so a mix-up between
    // threads would show.
    auto work = [](int id) {
        for (int i = 0; i < 200; ++i) {
            const std::wstring text = L"<r xmlns:p=\"urn:p\"><p:c n=\"" + std::to_wstring(id) + L"\">" +
                                      std::to_wstring(i) + L"</p:c></r>";
            CComPtr<IXMLDOMDocument2> document = Load(text.c_str());
            document->setProperty(L"SelectionNamespaces", L"xmlns:p='urn:p'");
            CComPtr<IXMLDOMNode> node;
            // The prefix in the query is resolved through the SelectionNamespaces property, which
            // is why that is set first.
            ASSERT_EQ(document->selectSingleNode(L"r/p:c", &node), S_OK);
            EXPECT_EQ(TextOf(node), std::to_wstring(i));
            EXPECT_EQ(XmlOf(document), text + L"\r\n");
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
}

TEST(XmlDocument, EntityContentIsNotReachableAsNodes) {
    // The content of an entity is shared by every reference to it: it is never handed
    // out as nodes that could be moved or changed.
    CComPtr<IXMLDOMDocument2> document = Load(L"<!DOCTYPE r [<!ENTITY e \"<b>in</b>\">]><r>&e;<a/></r>");
    CComPtr<IXMLDOMNode> node;
    // The `<b>` exists only in the declaration of the entity, so the selection finds nothing and
    // gives S_FALSE.
    EXPECT_EQ(document->selectSingleNode(L"//b", &node), S_FALSE);
    CComPtr<IXMLDOMElement> root;
    document->get_documentElement(&root);
    CComPtr<IXMLDOMNode> reference;
    ASSERT_EQ(root->get_firstChild(&reference), S_OK);
    DOMNodeType type;
    // The reference stays in the tree as a node of its own and is not replaced by its content.
    reference->get_nodeType(&type);
    EXPECT_EQ(type, NODE_ENTITY_REFERENCE);
    EXPECT_EQ(reference->get_firstChild(&node), S_FALSE);
    // Writing through one reference would change what the other references show, so it is refused.
    EXPECT_EQ(reference->put_text(L"x"), E_FAIL);
    // Reading text does expand the entity, while the markup below keeps the reference `&e;`.
    EXPECT_EQ(TextOf(root), L"in");
    EXPECT_EQ(XmlOf(root), L"<r>&e;<a/></r>");
}

TEST(XmlDocument, SaveWritesTheDeclaredEncoding) {
    testing_support::TempDir dir;
    const auto path = dir.Path() / "profile.xml";
    WriteBytes(path, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<p><url>caf\xE9</url></p>");
    CComPtr<IXMLDOMDocument2> document = NewDocument();
    bool ok = false;
    ASSERT_EQ(document->load(Wide(path).c_str(), &ok), S_OK);
    CComPtr<IXMLDOMNode> url;
    ASSERT_EQ(document->selectSingleNode(L"p/url", &url), S_OK);
    // é exists in ISO-8859-1 but the euro sign does not, so the two take different ways when
    // saved.
    ASSERT_EQ(url->put_text(L"rtmp://h/\u00e9\u20ac"), S_OK);
    // Overwrites the file that the document was loaded from.
    ASSERT_EQ(document->save(Wide(path).c_str()), S_OK);
    const std::string bytes = testing_support::ReadFile(path);
    EXPECT_NE(bytes.find("encoding=\"ISO-8859-1\""), std::string::npos) << bytes;
    // é is the single byte E9, and the euro sign, U+20AC or 8364 in decimal, becomes the reference
    // &#8364;, so nothing is lost.
    EXPECT_NE(bytes.find("rtmp://h/\xE9&#8364;"), std::string::npos) << bytes;
    // The document still holds its declaration, and the file reads back the same.
    CComPtr<IXMLDOMNode> first;
    document->get_firstChild(&first);
    EXPECT_EQ(NameOf(first), L"xml");
    CComPtr<IXMLDOMDocument2> again = NewDocument();
    ASSERT_EQ(again->load(Wide(path).c_str(), &ok), S_OK);
    CComPtr<IXMLDOMNode> reread;
    ASSERT_EQ(again->selectSingleNode(L"p/url", &reread), S_OK);
    EXPECT_EQ(TextOf(reread), L"rtmp://h/\u00e9\u20ac");

    CComPtr<IXMLDOMDocument2> unknown = NewDocument();
    CComPtr<IXMLDOMProcessingInstruction> declaration;
    // The encoding name is only text at this point; it is not until save that an encoder for it is
    // needed.
    unknown->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"no-such-encoding\"", &declaration);
    unknown->appendChild(declaration, nullptr);
    EXPECT_EQ(unknown->save(Wide(dir.Path() / "x.xml").c_str()), E_FAIL);
    // The failed save leaves no empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.xml"));
}
