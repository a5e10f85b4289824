// CXmlDocumentWriter: builds an XML document (declaration version 1.0, encoding utf-8)
// of elements, attributes and text. Every step's HRESULT passes a trace point, so a
// failure is logged where it happened and returned.
#pragma once

#include <cstdint>
#include <string>

#include "platform/xml/MsXml.h"

class CXmlDocumentWriter {
public:
    // Holds `document` (with a reference) when one is given.
    explicit CXmlDocumentWriter(IXMLDOMDocument2* document = nullptr) : m_document(document) {}
    CXmlDocumentWriter(const CXmlDocumentWriter&) = delete;
    CXmlDocumentWriter& operator=(const CXmlDocumentWriter&) = delete;

    // A new document whose first child is the XML declaration; the writer keeps it
    // (also when `document` is missing, which gives E_POINTER).
    HRESULT CreateDocument(IXMLDOMDocument2** document);
    // An element `name` in namespace `namespaceUri`, appended to `parent` when given.
    HRESULT CreateElementNS(IXMLDOMNode* parent, const wchar_t* name, const wchar_t* namespaceUri,
                            IXMLDOMElement** element);
    // As CreateElementNS without a namespace.
    HRESULT CreateElement(IXMLDOMNode* parent, const wchar_t* name, IXMLDOMElement** element);
    // An element named prefix:name (name alone without a prefix). A writer without a
    // document takes the parent's. `element` may be null.
    HRESULT CreateNode(IXMLDOMNode* parent, const wchar_t* prefix, const wchar_t* name, const wchar_t* namespaceUri,
                       IXMLDOMElement** element);

    // Attribute values: text, an integer (decimal) or a bool ("true" or "false").
    HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, const wchar_t* value);
    HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, const std::wstring& value);
    HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, std::int32_t value);
    HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, bool value);

    // Replaces the node's text content.
    HRESULT SetText(IXMLDOMNode* node, const wchar_t* text);

    IXMLDOMDocument2* Document() const { return m_document; }

private:
    CComPtr<IXMLDOMDocument2> m_document;
};
