/*
 * Implements the DOM document on top of libxml2: it loads XML from text or a file, creates
 * detached nodes, replaces the root, and saves back to disk. Both load paths end in Parse, which
 * builds a new tree and switches the object to it with Reset only when everything succeeded, so a
 * failed load leaves the current tree in place. A load failure goes into m_error, which
 * get_parseError then reports. Nodes that are created or displaced are registered through
 * Tree()->Keep. The property setters store settings; whitespace handling takes effect at the next
 * load.
 */
#include "platform/xml/DocumentObject.h"

#include <errno.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <optional>

#include "platform/kernel/SystemMessage.h"
#include "platform/kernel/Text.h"
#include "platform/xml/LibxmlErrorCapture.h"
#include "platform/xml/ElementObject.h"
#include "platform/xml/ProcessingInstructionObject.h"
#include "platform/xml/TextObject.h"
#include "platform/xml/ParseErrorObject.h"
#include "platform/xml/XmlSerializer.h"
#include "platform/xml/XmlText.h"

namespace platform {
namespace {

// Parse errors are reported as the DOM reports them: a negative code in the XML
// facility range, 0xC00CE000 plus libxml2's error number.
LONG ParseErrorCode(int libxmlCode) { return static_cast<LONG>(0xC00CE000u + static_cast<unsigned>(libxmlCode & 0xFFF)); }

// Lets a unique_ptr own the parser context, so that each return from Parse frees it.
struct ParserFree {
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};

// Keeps the first error the parser reports.
void RecordError(void* data, xmlErrorPtr error) {
    // The callback receives the parser context as its data, and Parse has put the address of its
    // LoadError in _private.
    auto* record = static_cast<LoadError*>(static_cast<xmlParserCtxtPtr>(data)->_private);
    // Warnings rank below XML_ERR_ERROR and are skipped. A nonzero code marks the record as
    // filled, so follow-on errors cannot replace the first one.
    if (record == nullptr || error == nullptr || error->level < XML_ERR_ERROR || record->code != 0) return;
    // libxml2's number 76, for example, is stored as 0xC00CE04C. An error without a number is
    // reported as number 1.
    record->code = ParseErrorCode(error->code == 0 ? 1 : error->code);
    std::wstring reason = XmlWide(reinterpret_cast<const xmlChar*>(error->message));
    while (!reason.empty() && std::iswspace(static_cast<wint_t>(reason.back()))) reason.pop_back();
    // The message was trimmed first because libxml2 ends its messages with a newline.
    record->reason = reason;
    record->line = error->line;
    // libxml2 passes the column of a parser error in int2.
    record->linePosition = error->int2;
}

// Null and empty content count as blank; otherwise each byte must be a space, tab, line feed or
// carriage return.
bool IsBlank(const xmlChar* text) {
    if (text == nullptr) return true;
    for (; *text; ++text)
        if (!IS_BLANK_CH(*text)) return false;
    return true;
}

// Drops whitespace-only text nodes unless xml:space="preserve" is in scope. No node
// object exists yet, so they are freed at once.
void StripBlankText(xmlNodePtr parent) {
    // Walks the children depth first, recursing once per level of element nesting. CDATA sections
    // have another node type, so they stay even when they hold nothing but blanks.
    for (xmlNodePtr child = parent->children; child;) {
        // The successor is read first because the child may be freed in this pass.
        xmlNodePtr next = child->next;
        // The lookup starts at the parent and climbs to the nearest xml:space. It returns 1 for
        // "preserve" and -1 when none is found, so a missing attribute means stripping.
        if (child->type == XML_TEXT_NODE && IsBlank(child->content) && xmlNodeGetSpacePreserve(parent) != 1) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            StripBlankText(child);
        }
        child = next;
    }
}

// Turns a Win32 code into a load error, so that a file that can't be read is reported through the
// same record as bad XML. Code 2 becomes 0x80070002. If the system has no message for it, the
// reason stays empty while the code is still set.
LoadError SystemError(DWORD code) {
    LoadError error;
    error.code = HRESULT_FROM_WIN32(code);
    wchar_t text[256] = {};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error.code),
                       0, text, 256, nullptr))
        error.reason = text;
    while (!error.reason.empty() && std::iswspace(static_cast<wint_t>(error.reason.back()))) error.reason.pop_back();
    return error;
}

// Maps errno values to the nearest Win32 code. Anything not listed becomes ERROR_INVALID_DATA, so
// the result is never 0, which ReadWholeFile's callers take as success.
DWORD ErrnoToWin32(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_DATA;
    }
}

// The Win32 code for a failed open of `path`: a missing folder is a missing path.
DWORD OpenError(int error, const std::string& path) {
    // Only ENOENT is ambiguous: it is raised for a missing file and for a missing folder alike.
    if (error != ENOENT) return ErrnoToWin32(error);
    const auto slash = path.find_last_of('/');
    // A bare name lies in the current folder and "/a.xml" in the root, so there is no parent
    // folder to test.
    if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
    struct stat info {};
    // For "/a/b/c.xml" this tests "/a/b": if that is a folder, the file is what is missing,
    // otherwise the path is.
    return ::stat(path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                      : ERROR_PATH_NOT_FOUND;
}

// The data of the XML declaration that `bytes` begin with ("version=... encoding=..."),
// in UTF-8 or UTF-16 (with or without a byte-order mark); nullopt when there is none.
std::optional<std::string> FindDeclaration(const std::string& bytes) {
    // A character takes `step` bytes, and `skip` is the offset of the byte that carries its ASCII
    // value; the other byte must be zero.
    size_t pos = 0, step = 1, skip = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos = 3;
    } else if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
        step = 2;
        // FF FE marks little-endian text, where the low byte comes first; after FE FF it comes
        // second.
        skip = bytes[0] == '\xFF' ? 0 : 1;
        pos = 2;
    } else if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0')) {
        // Without a byte-order mark, a zero among the first two bytes gives UTF-16 away: "<" is 00
        // 3C in big-endian order and 3C 00 in little-endian order.
        step = 2;
        skip = bytes[0] == '\0' ? 1 : 0;
    }
    std::string ascii;
    // Collects ASCII up to and including the first "?>". The limit of 512 characters keeps a large
    // document without a declaration from being copied whole.
    for (size_t i = pos; i + step - 1 < bytes.size() && ascii.size() < 512; i += step) {
        for (size_t k = 0; k < step; ++k)
            if (k != skip && bytes[i + k] != '\0') return std::nullopt;
        const char c = bytes[i + skip];
        // Stopping here leaves the text without its closing "?>", so the check below answers
        // nullopt.
        if (static_cast<unsigned char>(c) >= 0x80) break;
        ascii.push_back(c);
        if (ascii.size() >= 2 && ascii.compare(ascii.size() - 2, 2, "?>") == 0) break;
    }
    // Eight characters is the shortest match, "<?xml ?>". The blank after "xml" tells a
    // declaration from an instruction such as "<?xml-stylesheet ...?>".
    if (ascii.size() < 8 || ascii.compare(0, 5, "<?xml") != 0 || !IS_BLANK_CH(static_cast<unsigned char>(ascii[5])) ||
        ascii.compare(ascii.size() - 2, 2, "?>") != 0)
        return std::nullopt;
    // Cuts six characters in front and two behind: the 21 characters of <?xml version="1.0"?>
    // leave the 13 of version="1.0".
    std::string data = ascii.substr(6, ascii.size() - 8);
    while (!data.empty() && IS_BLANK_CH(static_cast<unsigned char>(data.front()))) data.erase(0, 1);
    while (!data.empty() && IS_BLANK_CH(static_cast<unsigned char>(data.back()))) data.pop_back();
    return data;
}

// The encoding that declaration data (version="1.0" encoding="...") names; empty when none.
std::string DeclaredEncoding(const char* data) {
    if (data == nullptr) return std::string();
    const std::string text(data);
    const auto key = text.find("encoding");
    if (key == std::string::npos) return std::string();
    // Either quote character may open the value, and the same one has to close it. From
    // version="1.0" encoding='ISO-8859-1' the result is ISO-8859-1.
    auto pos = text.find_first_of("'\"", key);
    if (pos == std::string::npos) return std::string();
    const auto end = text.find(text[pos], pos + 1);
    if (end == std::string::npos) return std::string();
    return text.substr(pos + 1, end - pos - 1);
}

// Owns a descriptor and closes it on scope exit, which covers the early error returns. It can't be
// copied, since two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Gives up ownership, so the destructor finds -1 and does nothing. save uses it to close the
    // file itself and see the result.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Reads a whole file; 0 or a Win32 error code.
DWORD ReadWholeFile(const std::string& path, std::string* bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return OpenError(errno, path);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return ErrnoToWin32(errno);
    // Opening a folder read-only succeeds on Linux, so it has to be caught here, before the first
    // read.
    if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; the read is simply repeated.
            if (errno == EINTR) continue;
            return ErrnoToWin32(errno);
        }
        // Zero bytes means the end of the file. An empty file is therefore read successfully and
        // left for the parser to reject.
        if (n == 0) return 0;
        bytes->append(chunk, static_cast<size_t>(n));
    }
}

// An NCName is an XML name without a colon; the 0 forbids surrounding blanks.
bool IsNcName(const std::string& name) { return xmlValidateNCName(XmlChars(name), 0) == 0; }

// "xmlns:p='uri' xmlns:q=\"uri\"" into prefix and URI pairs; false when it does not parse.
bool ParseSelectionNamespaces(const std::string& text, std::vector<std::pair<std::string, std::string>>* out) {
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && IS_BLANK_CH(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    skipBlanks();
    // Each round consumes one declaration. On failure `out` may already hold earlier pairs, so
    // callers must discard it. Empty or blank text is valid and gives no pairs.
    while (pos < text.size()) {
        if (text.compare(pos, 5, "xmlns") != 0) return false;
        pos += 5;
        std::string prefix;
        if (pos < text.size() && text[pos] == ':') {
            const size_t start = ++pos;
            while (pos < text.size() && text[pos] != '=' && !IS_BLANK_CH(static_cast<unsigned char>(text[pos]))) ++pos;
            prefix = text.substr(start, pos - start);
            // Also rejects "xmlns:='uri'", where the prefix is empty.
            if (!IsNcName(prefix)) return false;
        }
        skipBlanks();
        // Without a colon, whatever follows "xmlns" must be the equals sign, so "xmlnsp='uri'"
        // fails here.
        if (pos >= text.size() || text[pos] != '=') return false;
        ++pos;
        skipBlanks();
        if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"')) return false;
        const char quote = text[pos++];
        const size_t end = text.find(quote, pos);
        if (end == std::string::npos) return false;
        // A default namespace means nothing to XPath 1.0; only prefixes are kept.
        if (!prefix.empty()) out->emplace_back(prefix, text.substr(pos, end - pos));
        pos = end + 1;
        // Declarations need a blank between them: "xmlns:p='a'xmlns:q='b'" is refused.
        if (pos < text.size() && !IS_BLANK_CH(static_cast<unsigned char>(text[pos]))) return false;
        skipBlanks();
    }
    return true;
}

}  // namespace

// A new document starts with an empty version 1.0 tree, so Tree() can be used before any load. A
// constructor can't return an HRESULT, hence the exception when memory runs out.
DocumentObject::DocumentObject() : NodeImpl(nullptr, nullptr, IID_IXMLDOMDocument2) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc == nullptr) throw std::bad_alloc();
    m_trees.push_back(std::make_unique<DocumentTree>(doc));
    // Points the node part of this object at the libxml2 document, which can be treated as a node
    // because both structures begin with the same fields.
    Reset(m_trees.back().get(), reinterpret_cast<xmlNodePtr>(doc));
}

DocumentObject::~DocumentObject() = default;

// The base class is given the IXMLDOMDocument2 identifier, so the older document interface has to
// be accepted here.
bool DocumentObject::Supports(REFIID riid) const {
    return NodeImpl::Supports(riid) || IsEqualIID(riid, IID_IXMLDOMDocument);
}

HRESULT DocumentObject::get_documentElement(IXMLDOMElement** element) {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    // Skips comments and instructions around the root. A document without a root element gives
    // S_FALSE and a null pointer, which is not a failure code.
    xmlNodePtr root = xmlDocGetRootElement(Tree()->Doc());
    if (root == nullptr) return S_FALSE;
    *element = MakeComObject<ElementObject>(this, this, Tree(), root).Detach();
    return *element ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentObject::putref_documentElement(IXMLDOMElement* element) {
    NodeBase* object = From(element);
    if (object == nullptr) return E_INVALIDARG;
    xmlNodePtr root = object->Raw();
    xmlDocPtr doc = Tree()->Doc();
    // The element must belong to the current tree. One created before a later successful load has
    // a different xmlDoc and is refused.
    if (root->doc != doc || root->type != XML_ELEMENT_NODE) return E_INVALIDARG;
    if (InDeclarations(root)) return E_FAIL;
    xmlNodePtr old = xmlDocGetRootElement(doc);
    if (old == root) return S_OK;
    // Unlinking comes before the replacement because the new root may sit inside the old one; it
    // must leave that subtree first.
    xmlUnlinkNode(root);
    Tree()->Keep(root);
    if (old) {
        // xmlReplaceNode puts the new root at the old one's position, so comments before and after
        // it keep their order. It detaches the old root without freeing it, hence the Keep that
        // follows.
        xmlReplaceNode(old, root);
        Tree()->Keep(old);
    } else {
        LinkLastChild(reinterpret_cast<xmlNodePtr>(doc), root);
    }
    // The moved element may use namespaces declared on its former ancestors. This declares them
    // again within its new position, so it doesn't depend on declarations outside its subtree.
    xmlReconciliateNs(doc, root);
    return S_OK;
}

// Shared by createElement and createNode: checks the name, then builds a detached element.
// "p:item" with a URI becomes local name "item" bound to prefix "p"; a plain name with a URI gets
// a default namespace declaration.
HRESULT DocumentObject::NewElement(const wchar_t* name, const wchar_t* namespaceURI, xmlNodePtr* out) {
    const std::string qualified = XmlUtf8(name);
    if (xmlValidateQName(XmlChars(qualified), 0) != 0) return E_FAIL;
    const std::string uri = XmlUtf8(namespaceURI);
    std::string prefix, local = qualified;
    if (const auto colon = qualified.find(':'); colon != std::string::npos) {
        prefix = qualified.substr(0, colon);
        local = qualified.substr(colon + 1);
        if (uri.empty()) return E_FAIL;  // a prefix needs a namespace
    }
    xmlNodePtr node = xmlNewDocNode(Tree()->Doc(), nullptr, XmlChars(local), nullptr);
    if (node == nullptr) return E_OUTOFMEMORY;
    // Registered before the namespace step, so the failure return below leaves no node the tree
    // was not told of.
    Tree()->Keep(node);
    if (!uri.empty()) {
        // The declaration sits on the element itself, since a detached node has no ancestor to
        // inherit one from. xmlNewNs only declares it; xmlSetNs makes the element use it.
        xmlNsPtr ns = xmlNewNs(node, XmlChars(uri), prefix.empty() ? nullptr : XmlChars(prefix));
        if (ns == nullptr) return E_FAIL;
        xmlSetNs(node, ns);
    }
    *out = node;
    return S_OK;
}

HRESULT DocumentObject::createElement(const wchar_t* tagName, IXMLDOMElement** element) {
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    if (tagName == nullptr) return E_INVALIDARG;
    // There is no namespace argument here to bind a prefix to, so "p:item" is refused; createNode
    // accepts such names.
    if (std::wstring_view(tagName).find(L':') != std::wstring_view::npos) return E_FAIL;
    xmlNodePtr node;
    const HRESULT hr = NewElement(tagName, nullptr, &node);
    if (FAILED(hr)) return hr;
    *element = MakeComObject<ElementObject>(this, this, Tree(), node).Detach();
    return *element ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentObject::createNode(DOMNodeType type, const wchar_t* name, const wchar_t* namespaceURI,
                                   IXMLDOMNode** node) {
    if (node == nullptr) return E_POINTER;
    *node = nullptr;
    xmlNodePtr created = nullptr;
    switch (type) {
        case NODE_ELEMENT: {
            if (name == nullptr) return E_INVALIDARG;
            const HRESULT hr = NewElement(name, namespaceURI, &created);
            if (FAILED(hr)) return hr;
            break;
        }
        // Text and comment nodes start out empty, and their name and namespace arguments are
        // ignored.
        case NODE_TEXT:
            created = xmlNewDocText(Tree()->Doc(), reinterpret_cast<const xmlChar*>(""));
            if (created) Tree()->Keep(created);
            break;
        case NODE_COMMENT:
            created = xmlNewDocComment(Tree()->Doc(), reinterpret_cast<const xmlChar*>(""));
            if (created) Tree()->Keep(created);
            break;
        default: return E_INVALIDARG;
    }
    // Reached with null only when libxml2 could not allocate a text or comment node; element
    // failures have returned already.
    if (created == nullptr) return E_OUTOFMEMORY;
    return Wrap(this, Tree(), created, node);
}

HRESULT DocumentObject::createTextNode(const wchar_t* data, IXMLDOMText** text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const std::string utf8 = XmlContentUtf8(data);
    // Takes the characters as they are, without parsing entities: "a&amp;b" stays seven characters
    // of text.
    xmlNodePtr node = xmlNewDocTextLen(Tree()->Doc(), XmlChars(utf8), static_cast<int>(utf8.size()));
    if (node == nullptr) return E_OUTOFMEMORY;
    Tree()->Keep(node);
    *text = MakeComObject<TextObject>(this, this, Tree(), node).Detach();
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentObject::createProcessingInstruction(const wchar_t* target, const wchar_t* data,
                                                    IXMLDOMProcessingInstruction** instruction) {
    if (instruction == nullptr) return E_POINTER;
    *instruction = nullptr;
    if (target == nullptr) return E_INVALIDARG;
    const std::string name = XmlUtf8(target), text = XmlContentUtf8(data);
    // Data containing "?>" would end the instruction early when written out. The target "xml"
    // passes, and such a node at the head of the document is what SerializeForFile reads as the
    // declaration.
    if (!IsNcName(name) || text.find("?>") != std::string::npos) return E_FAIL;
    xmlNodePtr node = xmlNewDocPI(Tree()->Doc(), XmlChars(name), XmlChars(text));
    if (node == nullptr) return E_OUTOFMEMORY;
    Tree()->Keep(node);
    *instruction = MakeComObject<ProcessingInstructionObject>(this, this, Tree(), node).Detach();
    return *instruction ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentObject::get_async(bool* async) {
    if (async == nullptr) return E_POINTER;
    *async = m_async;
    return S_OK;
}

HRESULT DocumentObject::put_async(bool async) {
    // Only recorded: load and loadXML finish their work before returning, whatever the value.
    m_async = async;
    return S_OK;
}

HRESULT DocumentObject::get_preserveWhiteSpace(bool* preserve) {
    if (preserve == nullptr) return E_POINTER;
    *preserve = m_preserveWhiteSpace;
    return S_OK;
}

HRESULT DocumentObject::put_preserveWhiteSpace(bool preserve) {
    // Parse reads this flag, so a change affects the next load and leaves the current tree alone.
    m_preserveWhiteSpace = preserve;
    return S_OK;
}

// Records why a load failed; the tree is not touched.
void DocumentObject::Fail(const LoadError& error, bool* successful) {
    m_error = error;
    if (successful) *successful = false;
}

// Returns S_FALSE, not a failure code, for XML that is not well-formed, so callers must look at
// `successful` or the parse error. Failure codes are left for lack of memory and oversized input.
HRESULT DocumentObject::Parse(const std::string& bytes, bool forceUtf8, bool* successful) {
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return E_OUTOFMEMORY;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser) return E_OUTOFMEMORY;
    LoadError error;
    parser->_private = &error;
    parser->sax->serror = RecordError;
    // No network, no external DTD, no entity substitution: what the text references
    // from outside is never fetched.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const LibxmlErrorCapture quiet;  // errors without a parser context, too, become the parse error
    // loadXML passes text already converted to UTF-8, so its encoding overrides a declaration that
    // says, for instance, UTF-16. For files, libxml2 works the encoding out from the bytes.
    xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                      forceUtf8 ? "UTF-8" : nullptr, options);
    // An undeclared namespace prefix clears nsWellFormed only, and a document can still come back;
    // that is why one may need freeing here.
    if (doc == nullptr || !parser->wellFormed || !parser->nsWellFormed) {
        if (doc) xmlFreeDoc(doc);
        // RecordError saw nothing, so the details come from the parser's last error, then from the
        // captured message, then from a fixed text. The code is nonzero in each case.
        if (error.code == 0) {
            const xmlError* last = xmlCtxtGetLastError(parser.get());
            error.code = ParseErrorCode(last && last->code ? last->code : 1);
            error.reason = last && last->message ? XmlWide(reinterpret_cast<const xmlChar*>(last->message))
                           : !quiet.FirstMessage().empty()
                               ? XmlWide(reinterpret_cast<const xmlChar*>(quiet.FirstMessage().c_str()))
                               : L"The document is not well-formed.";
            error.line = last ? last->line : 0;
        }
        Fail(error, successful);
        return S_FALSE;
    }
    // Runs before the document is wrapped in a tree, while its nodes can still be freed directly.
    if (!m_preserveWhiteSpace) StripBlankText(reinterpret_cast<xmlNodePtr>(doc));
    // The declaration stays in the document as its first node, as the DOM shows it.
    if (const auto declaration = FindDeclaration(bytes); declaration && doc->children) {
        // libxml2 consumes the declaration without making a node for it, so an instruction named
        // "xml" is built from the original bytes.
        xmlNodePtr instruction = xmlNewDocPI(doc, reinterpret_cast<const xmlChar*>("xml"), XmlChars(*declaration));
        if (instruction == nullptr || !xmlAddPrevSibling(doc->children, instruction)) {
            // Until the tree is created below, the document belongs to this method, so both
            // allocations are released by hand. xmlFreeNode accepts null.
            xmlFreeNode(instruction);
            xmlFreeDoc(doc);
            return E_OUTOFMEMORY;
        }
    }
    // Appended, not swapped: earlier trees remain in m_trees after a new load, since node objects
    // handed out earlier may still refer to them.
    m_trees.push_back(std::make_unique<DocumentTree>(doc));
    Reset(m_trees.back().get(), reinterpret_cast<xmlNodePtr>(doc));
    // Clears the error of an earlier failed load.
    m_error = LoadError();
    if (successful) *successful = true;
    return S_OK;
}

HRESULT DocumentObject::loadXML(const wchar_t* xml, bool* successful) {
    // Set up front, so that returns which don't pass through Fail also leave it false.
    if (successful) *successful = false;
    return Parse(XmlUtf8(xml), true, successful);
}

HRESULT DocumentObject::load(const wchar_t* path, bool* successful) {
    if (successful) *successful = false;
    if (path == nullptr || *path == L'\0') return E_INVALIDARG;
    std::string bytes;
    // A nonzero code means the read failed. The caller gets S_FALSE and finds the reason in the
    // parse error, just as with malformed XML.
    if (const DWORD code = ReadWholeFile(XmlUtf8(path), &bytes)) {
        Fail(SystemError(code), successful);
        return S_FALSE;
    }
    return Parse(bytes, false, successful);
}

HRESULT DocumentObject::SerializeForFile(std::string* text) {
    xmlNodePtr doc = Raw();
    xmlNodePtr declaration = doc->children;
    std::string encoding;
    // Only a first child counts as the declaration, which is where Parse puts it.
    if (declaration && declaration->type == XML_PI_NODE && xmlStrEqual(declaration->name, BAD_CAST "xml"))
        encoding = DeclaredEncoding(reinterpret_cast<const char*>(declaration->content));
    if (encoding.empty() || strcasecmp(encoding.c_str(), "utf-8") == 0) return SerializeXml(doc, text);

    // Another encoding: the file is written in it, characters it lacks as references.
    // libxml2 writes the declaration itself, so ours steps aside meanwhile.
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
    // The lookup just tests that the encoding is known, before the tree is altered; the handler is
    // closed again at once.
    if (handler == nullptr) return E_FAIL;
    xmlCharEncCloseFunc(handler);
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer) return E_OUTOFMEMORY;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), encoding.c_str(), XML_SAVE_AS_XML);
    if (save == nullptr) return E_OUTOFMEMORY;
    // Not null here: a nonempty encoding can only have come from this node. Left in place, it
    // would give the output a second declaration.
    xmlUnlinkNode(declaration);
    const long written = xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(doc));
    // Closing flushes the remaining output into the buffer, so the buffer must not be read
    // earlier.
    const int closed = xmlSaveClose(save);
    // The declaration goes back to the front before the results are checked, so a failed save
    // leaves the document as it was.
    if (doc->children)
        xmlAddPrevSibling(doc->children, declaration);
    else
        LinkLastChild(doc, declaration);
    if (written < 0 || closed < 0) return E_FAIL;
    text->assign(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                 static_cast<size_t>(xmlBufferLength(buffer.get())));
    return S_OK;
}

HRESULT DocumentObject::save(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return E_INVALIDARG;
    std::string text;
    // Serializing comes before opening because O_TRUNC empties an existing file; an unknown
    // encoding thus leaves the old file intact.
    const HRESULT hr = SerializeForFile(&text);
    if (FAILED(hr)) return hr;
    const std::string file = XmlUtf8(path);
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) return HRESULT_FROM_WIN32(OpenError(errno, file));
    // write may accept fewer bytes than asked, so the loop goes on from `done` until all of the
    // text is out.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HRESULT_FROM_WIN32(ErrnoToWin32(errno));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts. Release keeps
    // the destructor from closing the descriptor again.
    if (::close(fd.Release()) != 0) return HRESULT_FROM_WIN32(ErrnoToWin32(errno));
    return S_OK;
}

HRESULT DocumentObject::get_parseError(IXMLDOMParseError** error) {
    if (error == nullptr) return E_POINTER;
    *error = MakeComObject<ParseErrorObject>(m_error).Detach();
    return *error ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentObject::setProperty(const wchar_t* name, const wchar_t* value) {
    if (name == nullptr) return E_INVALIDARG;
    const std::wstring_view property(name);
    // XPath is the one language accepted, so there is nothing to store, and getProperty answers
    // with a constant.
    if (property == L"SelectionLanguage") return value && std::wstring_view(value) == L"XPath" ? S_OK : E_FAIL;
    if (property == L"SelectionNamespaces") {
        // Parsed into a local list first, so malformed text changes neither the stored text nor
        // the stored pairs.
        std::vector<std::pair<std::string, std::string>> namespaces;
        if (!ParseSelectionNamespaces(XmlUtf8(value), &namespaces)) return E_FAIL;
        // The text is kept as given, including any default namespace the pairs leave out, so that
        // getProperty returns exactly what was set.
        m_selectionNamespacesText = value ? value : L"";
        m_namespaces = std::move(namespaces);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT DocumentObject::setProperty(const wchar_t* name, bool value) {
    if (name == nullptr) return E_INVALIDARG;
    if (std::wstring_view(name) == L"NewParser") {
        // Stored for getProperty to return; Parse does not consult it.
        m_newParser = value;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT DocumentObject::getProperty(const wchar_t* name, std::wstring* value) {
    if (value == nullptr) return E_POINTER;
    if (name == nullptr) return E_INVALIDARG;
    const std::wstring_view property(name);
    if (property == L"SelectionLanguage") {
        *value = L"XPath";
        return S_OK;
    }
    if (property == L"SelectionNamespaces") {
        *value = m_selectionNamespacesText;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT DocumentObject::getProperty(const wchar_t* name, bool* value) {
    if (value == nullptr) return E_POINTER;
    if (name == nullptr) return E_INVALIDARG;
    if (std::wstring_view(name) == L"NewParser") {
        *value = m_newParser;
        return S_OK;
    }
    return E_FAIL;
}

}  // namespace platform
