/*
 * Creates XML documents and adds elements, attributes and text to them. The element methods all
 * end in CreateNode, and the typed SetAttribute overloads end in the one that takes a character
 * pointer. New nodes are made by m_document, which comes from the constructor, from CreateDocument
 * or from the first parent passed to a writer that has none.
 */
#include "DidiRes/Common/XmlDocumentWriter.h"

#include "jovixserv/common/TracePoint.h"

HRESULT CXmlDocumentWriter::CreateDocument(IXMLDOMDocument2** document) {
    CComPtr<IXMLDOMDocument2> created;
    HRESULT hr = TRACE_POINT().Check(
        XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&created)));
    if (FAILED(hr)) return hr;
    // Kept before the remaining steps, so the writer holds the document even when one of them
    // fails.
    m_document = created;
    hr = TRACE_POINT().Check(created->setProperty(L"NewParser", true));
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMProcessingInstruction> declaration;
    hr = TRACE_POINT().Check(
        created->createProcessingInstruction(L"xml", L"version=\"1.0\" encoding=\"utf-8\"", &declaration));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(created->appendChild(declaration, nullptr));
    if (FAILED(hr)) return hr;
    // Checked last on purpose of order: by now the declaration is in place, and the writer's own
    // document can be used in spite of the E_POINTER.
    if (document == nullptr) return TRACE_POINT().Check(E_POINTER);
    *document = created.Detach();
    return S_OK;
}

HRESULT CXmlDocumentWriter::CreateElementNS(IXMLDOMNode* parent, const wchar_t* name, const wchar_t* namespaceUri,
                                            IXMLDOMElement** element) {
    // Stricter than CreateNode, which accepts a null `element` for callers that don't need the new
    // node.
    if (element == nullptr) return TRACE_POINT().Check(E_POINTER);
    return CreateNode(parent, nullptr, name, namespaceUri, element);
}

HRESULT CXmlDocumentWriter::CreateElement(IXMLDOMNode* parent, const wchar_t* name, IXMLDOMElement** element) {
    return CreateElementNS(parent, name, L"", element);
}

HRESULT CXmlDocumentWriter::CreateNode(IXMLDOMNode* parent, const wchar_t* prefix, const wchar_t* name,
                                       const wchar_t* namespaceUri, IXMLDOMElement** element) {
    if (element) *element = nullptr;
    HRESULT hr;
    if (!m_document) {
        // With neither a document nor a parent there is nothing that could create the node.
        if (parent == nullptr) return TRACE_POINT().Check(E_POINTER);
        CComPtr<IXMLDOMDocument> owner;
        hr = TRACE_POINT().Check(parent->get_ownerDocument(&owner));
        if (FAILED(hr)) return hr;
        // The document node has no owner: it is the document.
        hr = TRACE_POINT().Check(owner ? XmlQuery(owner.p, &m_document.p) : XmlQuery(parent, &m_document.p));
        if (FAILED(hr)) return hr;
    }
    // "m" and "value" give "m:value"; a null or empty prefix gives the name without a colon.
    std::wstring qualifiedName = prefix && *prefix ? std::wstring(prefix) + L":" : std::wstring();
    qualifiedName += name ? name : L"";
    CComPtr<IXMLDOMNode> node;
    hr = TRACE_POINT().Check(m_document->createNode(NODE_ELEMENT, qualifiedName.c_str(), namespaceUri, &node));
    if (FAILED(hr)) return hr;
    // Without a parent the element belongs to the document but is linked nowhere in its tree.
    if (parent) {
        CComPtr<IXMLDOMNode> appended;
        hr = TRACE_POINT().Check(parent->appendChild(node, &appended));
        // The new node is dropped on this path and *element stays null, for example when a
        // document would get a second root.
        if (FAILED(hr)) return hr;
        node = appended;
    }
    if (element) return TRACE_POINT().Check(XmlQuery(node.p, element));
    return S_OK;
}

HRESULT CXmlDocumentWriter::SetAttribute(IXMLDOMElement* element, const wchar_t* name, const wchar_t* value) {
    if (element == nullptr) return TRACE_POINT().Check(E_POINTER);
    // A null value still creates the attribute, with an empty text.
    return TRACE_POINT().Check(element->setAttribute(name, value ? value : L""));
}

HRESULT CXmlDocumentWriter::SetAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value) {
    return SetAttribute(element, name, value.c_str());
}

HRESULT CXmlDocumentWriter::SetAttribute(IXMLDOMElement* element, const wchar_t* name, std::int32_t value) {
    // c_str() selects the character pointer overload, which holds the null check and the trace
    // point for all kinds of value.
    return SetAttribute(element, name, std::to_wstring(value).c_str());
}

HRESULT CXmlDocumentWriter::SetAttribute(IXMLDOMElement* element, const wchar_t* name, bool value) {
    return SetAttribute(element, name, value ? L"true" : L"false");
}

HRESULT CXmlDocumentWriter::SetText(IXMLDOMNode* node, const wchar_t* text) {
    if (node == nullptr) return TRACE_POINT().Check(E_POINTER);
    // A null text empties the node.
    return TRACE_POINT().Check(node->put_text(text ? text : L""));
}
