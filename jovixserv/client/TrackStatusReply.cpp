/*
 * Parses the status reply and reduces each child of the root to one TrackStatus. The outer
 * function walks the children and, for each, asks ValuesNamed for the values stored under a given
 * name at any depth below it. The flags are then worked out by comparing those values as text.
 */
#include "jovixserv/client/TrackStatusReply.h"

#include "DidiRes/Common/XmlDocumentReader.h"
#include "jovixserv/common/TracePoint.h"

namespace {

// Elements below `track` that carry `name` in their "name" attribute, with their values.
HRESULT ValuesNamed(IXMLDOMNode* track, const wchar_t* name, std::vector<std::wstring>* values) {
    CComPtr<IXMLDOMNodeList> nodes;
    // The leading dot keeps the search below this track; a plain "//" would start from the
    // document's root and mix in the values of other tracks.
    HRESULT hr = TRACE_POINT().Check(track->selectNodes(L".//*[@name and @value]", &nodes));
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (FAILED(hr = TRACE_POINT().Check(nodes->get_length(&count)))) return hr;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(hr = TRACE_POINT().Check(nodes->get_item(i, &node)))) return hr;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(hr = TRACE_POINT().Check(XmlQuery(node.p, &element.p)))) return hr;
        std::wstring found, value;
        if (element->getAttribute(L"name", &found) != S_OK || found != name) continue;
        if (element->getAttribute(L"value", &value) == S_OK) values->push_back(value);
    }
    return S_OK;
}

}  // namespace

HRESULT ReadTrackStatusReply(const wchar_t* reply, const wchar_t* userName, std::vector<TrackStatus>* tracks) {
    if (tracks == nullptr) return TRACE_POINT().Check(E_POINTER);
    // Cleared before parsing, so old entries never survive a failed read. A failure further on
    // leaves the tracks read so far, so test the HRESULT before using the list.
    tracks->clear();
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    HRESULT hr = TRACE_POINT().Check(reader.LoadXml(reply, &root));
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNodeList> children;
    if (FAILED(hr = TRACE_POINT().Check(root->selectNodes(L"*", &children)))) return hr;
    LONG count = 0;
    if (FAILED(hr = TRACE_POINT().Check(children->get_length(&count)))) return hr;
    const std::wstring user = userName ? userName : L"";
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(hr = TRACE_POINT().Check(children->get_item(i, &node)))) return hr;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(hr = TRACE_POINT().Check(XmlQuery(node.p, &element.p)))) return hr;
        TrackStatus status;
        // A child without client_id is skipped and does not fail the reply.
        if (element->getAttribute(L"client_id", &status.clientId) != S_OK) continue;
        std::vector<std::wstring> bought, authors;
        if (FAILED(hr = ValuesNamed(node, L"track_bought", &bought))) return hr;
        if (FAILED(hr = ValuesNamed(node, L"track_author", &authors))) return hr;
        // One match is enough: the values "0" and "1" together give true, while "true" or "01" do
        // not count.
        for (const auto& value : bought) status.bought = status.bought || value == L"1";
        for (const auto& value : authors) status.authored = status.authored || value == user;
        tracks->push_back(std::move(status));
    }
    return S_OK;
}
