// The XML DOM: documents, nodes, elements, attributes, text, processing instructions,
// node lists, parse errors, XPath 1.0 selection and a namespace manager, over libxml2.
//
// The operations carry the DOM's own names and return HRESULTs; objects are counted
// references (IUnknown, CComPtr). Text goes in as `const wchar_t*` and comes out as
// std::wstring; a node handed out keeps its document alive.
//
// Parsing never touches the network, never loads an external DTD and never expands
// external entities: a reference to one stays a reference and reads as nothing.
// Whitespace-only text between elements is dropped on load unless the document asks
// to keep it (preserveWhiteSpace, or xml:space="preserve" in scope).
//
// Characters that XML 1.0 does not allow (control characters, U+FFFE, U+FFFF) become
// U+FFFD where text enters a document, so that what is written always loads again.
//
// Serialisation (`get_xml`, `save`) writes the document's children one after another,
// each followed by CR LF; the XML declaration is whatever processing instruction "xml"
// the document holds. A document saved in another encoding than UTF-8 is written by
// libxml2 with its own declaration and LF line ends.
#pragma once

#include <string>

#include "platform/com/ComError.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

// A buffer given to the namespace manager is too small for the answer.
constexpr HRESULT E_XML_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00CE226);

struct IXMLDOMDocument;
struct IXMLDOMNodeList;

struct IXMLDOMNode : IUnknown {
    virtual HRESULT get_nodeName(std::wstring* name) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    // The node's own value: text of text, comment, attribute and processing
    // instruction nodes; S_FALSE and the empty text for elements and documents.
    virtual HRESULT get_nodeValue(std::wstring* value) = 0;
    virtual HRESULT get_namespaceURI(std::wstring* uri) = 0;
    virtual HRESULT get_prefix(std::wstring* prefix) = 0;
    virtual HRESULT get_baseName(std::wstring* name) = 0;
    // Relatives: S_FALSE and a null node when there is none.
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    // The children as they are at the time of the call.
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT hasChildNodes(bool* hasChildren) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    // Moves `newChild` (of the same document) to the end of this node's children.
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    // The text content of the node and all its descendants.
    virtual HRESULT get_text(std::wstring* text) = 0;
    // Replaces all children (or the value) by one text.
    virtual HRESULT put_text(const wchar_t* text) = 0;
    virtual HRESULT get_xml(std::wstring* xml) = 0;
    // XPath 1.0 with the document's SelectionNamespaces prefixes. An expression that
    // does not parse or does not give nodes: E_FAIL. No match: S_FALSE and null.
    virtual HRESULT selectSingleNode(const wchar_t* query, IXMLDOMNode** node) = 0;
    virtual HRESULT selectNodes(const wchar_t* query, IXMLDOMNodeList** nodes) = 0;
};

struct IXMLDOMNodeList : IUnknown {
    virtual HRESULT get_length(LONG* length) = 0;
    // S_FALSE and null for an index outside the list.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
    virtual HRESULT reset() = 0;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    virtual HRESULT get_name(std::wstring* name) = 0;
    virtual HRESULT get_value(std::wstring* value) = 0;
    virtual HRESULT put_value(const wchar_t* value) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
    virtual HRESULT get_tagName(std::wstring* name) = 0;
    // By qualified name ("xmlns" and "xmlns:p" give declared namespaces). A missing
    // attribute gives S_FALSE and leaves `value` empty.
    virtual HRESULT getAttribute(const wchar_t* name, std::wstring* value) = 0;
    virtual HRESULT setAttribute(const wchar_t* name, const wchar_t* value) = 0;
    // S_FALSE when there was no such attribute.
    virtual HRESULT removeAttribute(const wchar_t* name) = 0;
};

struct IXMLDOMText : IXMLDOMNode {
    virtual HRESULT get_data(std::wstring* data) = 0;
};

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
    virtual HRESULT get_target(std::wstring* target) = 0;
    virtual HRESULT get_data(std::wstring* data) = 0;
};

struct IXMLDOMParseError : IUnknown {
    // 0 when the last load succeeded.
    virtual HRESULT get_errorCode(LONG* code) = 0;
    virtual HRESULT get_reason(std::wstring* reason) = 0;
    virtual HRESULT get_line(LONG* line) = 0;
    virtual HRESULT get_linepos(LONG* position) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
    // S_FALSE and null when the document has no element.
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    // Makes `element` the document element, replacing the old one or appending it.
    virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
    virtual HRESULT createElement(const wchar_t* tagName, IXMLDOMElement** element) = 0;
    // Types NODE_ELEMENT, NODE_TEXT, NODE_COMMENT; `name` may carry a prefix.
    virtual HRESULT createNode(DOMNodeType type, const wchar_t* name, const wchar_t* namespaceURI,
                               IXMLDOMNode** node) = 0;
    virtual HRESULT createTextNode(const wchar_t* data, IXMLDOMText** text) = 0;
    virtual HRESULT createProcessingInstruction(const wchar_t* target, const wchar_t* data,
                                                IXMLDOMProcessingInstruction** instruction) = 0;
    virtual HRESULT get_async(bool* async) = 0;
    virtual HRESULT put_async(bool async) = 0;
    virtual HRESULT get_preserveWhiteSpace(bool* preserve) = 0;
    virtual HRESULT put_preserveWhiteSpace(bool preserve) = 0;
    // Loads are synchronous. S_OK and true when the text parsed; S_FALSE and false
    // otherwise, with the details in get_parseError. The document is replaced only
    // by a successful load.
    virtual HRESULT loadXML(const wchar_t* xml, bool* successful) = 0;
    virtual HRESULT load(const wchar_t* path, bool* successful) = 0;
    // Writes the serialised document to the file, replacing it: in UTF-8, or in the
    // encoding that the document's declaration names (characters it lacks as references).
    virtual HRESULT save(const wchar_t* path) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    // Text properties: "SelectionLanguage" (only "XPath") and "SelectionNamespaces"
    // (blank-separated declarations xmlns:p='uri'). Bool properties: "NewParser".
    // An unknown name or a value the property does not take gives E_FAIL.
    virtual HRESULT setProperty(const wchar_t* name, const wchar_t* value) = 0;
    virtual HRESULT setProperty(const wchar_t* name, bool value) = 0;
    virtual HRESULT getProperty(const wchar_t* name, std::wstring* value) = 0;
    virtual HRESULT getProperty(const wchar_t* name, bool* value) = 0;
};

// A stack of namespace contexts. Buffers: `*length` holds the buffer's size in
// characters on the way in and the text's length (without the terminator) on the
// way out; a null buffer only asks for the length.
struct IMXNamespaceManager : IUnknown {
    // `deep`: the declarations in scope at the node; else only the node's own.
    virtual HRESULT pushNodeContext(IXMLDOMNode* node, bool deep) = 0;
    virtual HRESULT popContext() = 0;
    // Prefix number `index` of the current context, "xml" first and "" for a default
    // namespace. E_FAIL past the end.
    virtual HRESULT getDeclaredPrefix(LONG index, wchar_t* prefix, int* length) = 0;
    // The URI bound to `prefix` at `contextNode` (the current context when null).
    // E_FAIL when the prefix is not bound.
    virtual HRESULT getURI(const wchar_t* prefix, IXMLDOMNode* contextNode, wchar_t* uri, int* length) = 0;
};

inline constexpr IID IID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {0x2933BF85, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMText = {0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMProcessingInstruction = {
    0x2933BF89, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
inline constexpr IID IID_IXMLDOMParseError = {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
inline constexpr IID IID_IMXNamespaceManager = {0xC90352F6, 0x643C, 0x4FBC, {0xBB, 0x23, 0xE9, 0x96, 0xEB, 0x2D, 0x51, 0xFD}};

// The version-independent DOM document, the version 4.0 one and its namespace manager.
inline constexpr CLSID CLSID_DOMDocument = {0xF6D90F11, 0x9C73, 0x11D3, {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};
inline constexpr CLSID CLSID_DOMDocument40 = {0x88D969C0, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
inline constexpr CLSID CLSID_MXNamespaceManager40 = {
    0x88D969D6, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};

// Creates one of the classes above and asks it for `riid`: REGDB_E_CLASSNOTREG for
// another class, E_NOINTERFACE for an interface it does not have.
HRESULT XmlCreateInstance(REFCLSID clsid, REFIID riid, void** object);


template <class T>
struct XmlInterfaceId;
template <> struct XmlInterfaceId<IUnknown> { static constexpr const IID& value = IID_IUnknown; };
template <> struct XmlInterfaceId<IXMLDOMNode> { static constexpr const IID& value = IID_IXMLDOMNode; };
template <> struct XmlInterfaceId<IXMLDOMDocument> { static constexpr const IID& value = IID_IXMLDOMDocument; };
template <> struct XmlInterfaceId<IXMLDOMDocument2> { static constexpr const IID& value = IID_IXMLDOMDocument2; };
template <> struct XmlInterfaceId<IXMLDOMNodeList> { static constexpr const IID& value = IID_IXMLDOMNodeList; };
template <> struct XmlInterfaceId<IXMLDOMAttribute> { static constexpr const IID& value = IID_IXMLDOMAttribute; };
template <> struct XmlInterfaceId<IXMLDOMElement> { static constexpr const IID& value = IID_IXMLDOMElement; };
template <> struct XmlInterfaceId<IXMLDOMText> { static constexpr const IID& value = IID_IXMLDOMText; };
template <> struct XmlInterfaceId<IXMLDOMProcessingInstruction> {
    static constexpr const IID& value = IID_IXMLDOMProcessingInstruction;
};
template <> struct XmlInterfaceId<IXMLDOMParseError> { static constexpr const IID& value = IID_IXMLDOMParseError; };
template <> struct XmlInterfaceId<IMXNamespaceManager> { static constexpr const IID& value = IID_IMXNamespaceManager; };

// QueryInterface by the interface's type: XmlQuery(node, &element).
template <class T>
HRESULT XmlQuery(IUnknown* object, T** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (object == nullptr) return E_POINTER;
    return object->QueryInterface(XmlInterfaceId<T>::value, reinterpret_cast<void**>(out));
}
