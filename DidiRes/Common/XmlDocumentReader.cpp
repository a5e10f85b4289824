/*
 * Wraps an MSXML document for loading and for typed reads of elements, text and attributes. Both
 * public loaders go through Load, which creates the document, parses into it and calls
 * SetupNamespaces; that step saves the document's own selection namespaces and replaces them with
 * a list built from the root's declarations. SelectSingleNode relies on the resulting map, so a
 * load or a setup has to come before the queries. The shared m_document links the steps:
 * CaptureParseError reads a failure from it, and the destructor writes the saved namespaces back
 * to it.
 */
#include "DidiRes/Common/XmlDocumentReader.h"

#include <cwchar>
#include <limits>

#include "DidiRes/Common/CheckNonEmpty.h"
#include "jovixserv/common/TracePoint.h"

namespace {

// A prefix or URI of 99 characters still fits; one of 100 makes the namespace manager fail, and
// with it the whole load.
constexpr int kNamespaceBuffer = 100;  // characters, terminator included

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "0x" or "0X" and hexadecimal digits, or an optional sign and decimal digits; nothing
// else, and nothing outside the 32-bit range.
bool ParseInteger(const std::wstring& text, std::int32_t* value) {
    // Wider than the result, so one more digit can be added before the range check without
    // overflow.
    long long result = 0;
    size_t pos = 0;
    // A bare "0x" is too short for this branch and goes to the decimal one, where the 'x' is
    // refused.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        for (pos = 2; pos < text.size(); ++pos) {
            const int digit = HexDigit(text[pos]);
            if (digit < 0) return false;
            result = result * 16 + digit;
            // Hexadecimal text is a magnitude, not a bit pattern: 0x80000000 is refused instead of
            // wrapping to a negative number.
            if (result > std::numeric_limits<std::int32_t>::max()) return false;
        }
        *value = static_cast<std::int32_t>(result);
        return true;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) negative = text[pos++] == L'-';
    // Catches both an empty text and a lone sign.
    if (pos == text.size()) return false;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < L'0' || text[pos] > L'9') return false;
        result = result * 10 + (text[pos] - L'0');
        // One more than the maximum is let through here because "-2147483648" needs it; the check
        // after the sign is applied refuses the same digits without a minus.
        if (result > static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (negative) result = -result;
    if (result > std::numeric_limits<std::int32_t>::max()) return false;
    *value = static_cast<std::int32_t>(result);
    return true;
}

}  // namespace

CXmlDocumentReader::~CXmlDocumentReader() {
    // Without a document nothing was changed, so there is nothing to put back. Elements handed out
    // may still use the document, which is why its state matters after the reader is gone.
    if (!m_document) return;
    TRACE_POINT().Check(m_document->setProperty(L"SelectionLanguage", L"XPath"));
    TRACE_POINT().Check(m_document->setProperty(L"SelectionNamespaces", m_savedSelectionNamespaces.c_str()));
}

HRESULT CXmlDocumentReader::LoadXml(const wchar_t* xml, IXMLDOMElement** root) { return Load(xml, false, root); }

HRESULT CXmlDocumentReader::LoadFile(const wchar_t* path, IXMLDOMElement** root) { return Load(path, true, root); }

HRESULT CXmlDocumentReader::Load(const wchar_t* source, bool isFile, IXMLDOMElement** root) {
    if (FAILED(CheckNonEmpty(source))) return LogError(TRACE_POINT(), E_INVALIDARG, L"Invalid string");
    if (root == nullptr) return TRACE_POINT().Check(E_POINTER);
    *root = nullptr;

    CComPtr<IXMLDOMDocument2> document;
    HRESULT hr = TRACE_POINT().Check(
        XmlCreateInstance(CLSID_DOMDocument40, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document)));
    if (FAILED(hr)) return hr;
    // With asynchronous loading off, the load call returns only when parsing is done, so its
    // result can be tested right away.
    hr = TRACE_POINT().Check(document->put_async(false));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(document->setProperty(L"NewParser", true));
    if (FAILED(hr)) return hr;
    // Stored before parsing, because CaptureParseError reads the error from m_document when the
    // load fails.
    m_document = document;

    bool loaded = false;
    hr = isFile ? document->load(source, &loaded) : document->loadXML(source, &loaded);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    // Malformed text and a missing file both end here: the reason goes into m_parseError, and the
    // caller gets E_FAIL without a log line.
    if (hr == S_FALSE || !loaded) {
        CaptureParseError();
        return E_FAIL;
    }

    CComPtr<IXMLDOMElement> element;
    hr = TRACE_POINT().Check(document->get_documentElement(&element));
    if (FAILED(hr)) return hr;
    if (!element) return TRACE_POINT().Check(E_FAIL);
    // Done before the root is handed out, so a namespace failure leaves *root null even though the
    // text parsed.
    hr = TRACE_POINT().Check(SetupNamespaces(element));
    if (FAILED(hr)) return hr;
    *root = element.Detach();
    return S_OK;
}

HRESULT CXmlDocumentReader::SetupNamespaces(IXMLDOMElement* root) {
    if (root == nullptr) return TRACE_POINT().Check(E_POINTER);
    HRESULT hr;
    // Lets a reader that loaded nothing work on an element of an existing document, by taking that
    // element's owner.
    if (!m_document) {
        CComPtr<IXMLDOMDocument> owner;
        hr = TRACE_POINT().Check(root->get_ownerDocument(&owner));
        if (FAILED(hr)) return hr;
        hr = TRACE_POINT().Check(XmlQuery(owner.p, &m_document.p));
        if (FAILED(hr)) return hr;
    }
    // Must come before the selection is overwritten below, or the destructor would have nothing of
    // the document's own to restore.
    hr = TRACE_POINT().Check(m_document->getProperty(L"SelectionNamespaces", &m_savedSelectionNamespaces));
    if (FAILED(hr)) return hr;

    CComPtr<IMXNamespaceManager> manager;
    hr = TRACE_POINT().Check(
        XmlCreateInstance(CLSID_MXNamespaceManager40, IID_IMXNamespaceManager, reinterpret_cast<void**>(&manager)));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(manager->pushNodeContext(root, true));
    if (FAILED(hr)) return hr;

    for (LONG index = 0;; ++index) {
        wchar_t prefix[kNamespaceBuffer];
        // Set again in each round, since the call receives it by pointer as the buffer size.
        int prefixLength = kNamespaceBuffer;
        hr = manager->getDeclaredPrefix(index, prefix, &prefixLength);
        // E_FAIL marks the end of the prefixes; other failures, such as a buffer that is too
        // small, abort the setup.
        if (hr == E_FAIL) break;
        if (FAILED(hr)) return TRACE_POINT().Check(hr);
        // The prefix xml is predefined and needs no mapping. The whole prefix is compared, so one
        // like "XML2" is kept.
        if (wcscasecmp(prefix, L"xml") == 0) continue;
        wchar_t uri[kNamespaceBuffer];
        int uriLength = kNamespaceBuffer;
        hr = TRACE_POINT().Check(manager->getURI(prefix, root, uri, &uriLength));
        if (FAILED(hr)) return hr;
        m_namespaces.emplace(uri, prefix);  // an existing entry for the URI is kept
    }

    std::wstring selection;
    // The map is sorted by URI, so the text is too. A default namespace urn:didi and p for
    // urn:parts give "xmlns:X='urn:didi' xmlns:p='urn:parts'".
    for (const auto& [uri, prefix] : m_namespaces) {
        if (!selection.empty()) selection += L' ';
        selection += L"xmlns:" + (prefix.empty() ? m_defaultPrefix : prefix) + L"='" + uri + L"'";
    }
    hr = TRACE_POINT().Check(m_document->setProperty(L"SelectionLanguage", L"XPath"));
    if (FAILED(hr)) return hr;
    return TRACE_POINT().Check(m_document->setProperty(L"SelectionNamespaces", selection.c_str()));
}

HRESULT CXmlDocumentReader::SelectSingleNode(IXMLDOMNode* context, const wchar_t* xpath, IXMLDOMElement** element) {
    if (FAILED(CheckNonEmpty(xpath))) return LogError(TRACE_POINT(), E_INVALIDARG, L"Invalid string");
    if (element == nullptr) return TRACE_POINT().Check(E_POINTER);
    *element = nullptr;
    if (context == nullptr) return TRACE_POINT().Check(E_POINTER);

    std::wstring query;
    std::wstring defaultUri;
    // The prefix is added once, in front of the whole query: "ATTRIBUTES/X:ATTRIBUTE" becomes
    // "X:ATTRIBUTES/X:ATTRIBUTE", while "p:part" becomes "X:p:part", which does not evaluate.
    if (FindNamespaceUri(L"", &defaultUri)) query = m_defaultPrefix + L":";
    query += xpath;

    CComPtr<IXMLDOMNode> node;
    // No match is a success code other than S_OK, so comparing with S_OK covers it together with
    // real failures.
    if (context->selectSingleNode(query.c_str(), &node) != S_OK || !node) return E_INVALIDARG;
    // The match may be another kind of node, such as the document itself; that gives E_NOINTERFACE
    // and a log line.
    return TRACE_POINT().Check(XmlQuery(node.p, element));
}

// Searches by value because the map is keyed by URI. The default namespace is stored under "", so
// asking for "X" does not find it; a null prefix counts as "".
bool CXmlDocumentReader::FindNamespaceUri(const wchar_t* prefix, std::wstring* uri) const {
    const std::wstring wanted = prefix ? prefix : L"";
    for (const auto& [entryUri, entryPrefix] : m_namespaces) {
        if (entryPrefix == wanted) {
            if (uri) *uri = entryUri;
            return true;
        }
    }
    return false;
}

HRESULT CXmlDocumentReader::GetText(IXMLDOMNode* node, std::wstring* text) {
    if (node == nullptr || text == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::wstring value;
    const HRESULT hr = TRACE_POINT().Check(node->get_text(&value));
    if (FAILED(hr)) return hr;
    *text = std::move(value);
    return S_OK;
}

HRESULT CXmlDocumentReader::GetAttribute(IXMLDOMElement* element, const wchar_t* name, std::wstring* value) {
    if (element == nullptr || value == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::wstring text;
    // Not passed through a trace point: callers may probe for optional attributes without filling
    // the log.
    if (element->getAttribute(name, &text) != S_OK) return E_INVALIDARG;
    *value = std::move(text);
    return S_OK;
}

HRESULT CXmlDocumentReader::GetAttribute(IXMLDOMElement* element, const wchar_t* name, std::int32_t* value) {
    if (value == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::wstring text;
    const HRESULT hr = GetAttribute(element, name, &text);
    // Returned as it is, so a missing attribute stays silent here as well.
    if (FAILED(hr)) return hr;
    std::int32_t number;
    if (!ParseInteger(text, &number)) return TRACE_POINT().Check(E_FAIL);
    *value = number;
    return S_OK;
}

HRESULT CXmlDocumentReader::GetAttribute(IXMLDOMElement* element, const wchar_t* name, bool* value) {
    if (value == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::wstring text;
    const HRESULT hr = GetAttribute(element, name, &text);
    if (FAILED(hr)) return hr;
    // Only the first character decides, and case matters: "true" and "t" read as true, "True" and
    // an empty value are refused.
    const wchar_t first = text.empty() ? L'\0' : text[0];
    if (first == L'0' || first == L'f') {
        *value = false;
    } else if (first == L'1' || first == L't') {
        *value = true;
    } else {
        return TRACE_POINT().Check(E_INVALIDARG);
    }
    return S_OK;
}

// Each field is fetched on its own, so one failed call is logged and does not stop the others.
void CXmlDocumentReader::CaptureParseError() {
    if (!m_document) return;
    CComPtr<IXMLDOMParseError> error;
    if (FAILED(TRACE_POINT().Check(m_document->get_parseError(&error)))) return;
    TRACE_POINT().Check(error->get_errorCode(&m_parseError.errorCode));
    TRACE_POINT().Check(error->get_reason(&m_parseError.reason));
    TRACE_POINT().Check(error->get_line(&m_parseError.line));
}
