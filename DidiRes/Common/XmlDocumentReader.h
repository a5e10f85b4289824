// CXmlDocumentReader: parses XML text or a file and answers XPath queries. The prefixes
// that the root element declares are set up for the queries; a default namespace gets
// the prefix "X", which SelectSingleNode puts before a query by itself, so "FILES"
// finds the element FILES of the default namespace.
//
// The root and the elements handed out keep the document alive after the reader goes.
// The reader puts the document's selection namespaces back as they were when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "DidiRes/Common/XmlParseError.h"
#include "platform/xml/MsXml.h"

class CXmlDocumentReader {
public:
    CXmlDocumentReader() = default;
    ~CXmlDocumentReader();
    CXmlDocumentReader(const CXmlDocumentReader&) = delete;
    CXmlDocumentReader& operator=(const CXmlDocumentReader&) = delete;

    // Parses `xml`: E_INVALIDARG for an empty text, E_FAIL when it does not parse (the
    // details are in ParseError()), else S_OK and the document element in `root`.
    HRESULT LoadXml(const wchar_t* xml, IXMLDOMElement** root);
    // As LoadXml, reading the file at `path`.
    HRESULT LoadFile(const wchar_t* path, IXMLDOMElement** root);
    // Maps the namespaces declared at `root` to prefixes for the queries.
    HRESULT SetupNamespaces(IXMLDOMElement* root);
    // The first element that `xpath` selects from `context`; E_INVALIDARG, without a
    // log line, when there is none or the query does not evaluate.
    HRESULT SelectSingleNode(IXMLDOMNode* context, const wchar_t* xpath, IXMLDOMElement** element);
    // The URI (the first in URI order) mapped to `prefix` ("" for the default namespace).
    bool FindNamespaceUri(const wchar_t* prefix, std::wstring* uri) const;
    HRESULT GetText(IXMLDOMNode* node, std::wstring* text);

    // An attribute's value. A missing attribute gives E_INVALIDARG without a log line;
    // a value that does not read (see the source) gives E_FAIL for an integer and
    // E_INVALIDARG for a bool. `value` changes only on success.
    HRESULT GetAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring* value);
    HRESULT GetAttribute(IXMLDOMElement* element, const wchar_t* name, std::int32_t* value);
    HRESULT GetAttribute(IXMLDOMElement* element, const wchar_t* name, bool* value);

    // Copies the document's parse error into ParseError().
    void CaptureParseError();
    const XmlParseError& ParseError() const { return m_parseError; }
    IXMLDOMDocument2* Document() const { return m_document; }

private:
    HRESULT Load(const wchar_t* source, bool isFile, IXMLDOMElement** root);

    CComPtr<IXMLDOMDocument2> m_document;
    std::wstring m_savedSelectionNamespaces;
    std::wstring m_defaultPrefix = L"X";
    std::map<std::wstring, std::wstring> m_namespaces;  // URI to prefix
    XmlParseError m_parseError;
};
