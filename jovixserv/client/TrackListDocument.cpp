#include "jovixserv/client/TrackListDocument.h"

#include "jovixserv/common/TracePoint.h"

namespace {
// The DOM is not asked to write a namespace declaration itself: the root carries it as
// this plain attribute, renamed in the text afterwards. It is the first attribute of the
// first element, so its first occurrence in the text is always the declaration.
constexpr const wchar_t* kStandInAttribute = L"_mlns";
}  // namespace

HRESULT CTrackListDocument::Create() {
    HRESULT hr = m_writer.CreateDocument(&m_document);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_writer.CreateElement(nullptr, L"didi_tracks", &m_root))) return hr;
    if (FAILED(hr = TRACE_POINT().Check(m_document->putref_documentElement(m_root)))) return hr;
    return m_writer.SetAttribute(m_root, kStandInAttribute, kDidiTracksNamespace);
}

HRESULT CTrackListDocument::AddTrack(const wchar_t* clientId, IXMLDOMElement** track) {
    if (!m_root) return TRACE_POINT().Check(E_UNEXPECTED);
    CComPtr<IXMLDOMElement> element;
    HRESULT hr = m_writer.CreateElement(nullptr, L"track", &element);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_writer.SetAttribute(element, L"client_id", clientId))) return hr;
    if (FAILED(hr = TRACE_POINT().Check(m_root->appendChild(element, nullptr)))) return hr;
    if (track == nullptr) return TRACE_POINT().Check(E_POINTER);
    *track = element.Detach();
    return S_OK;
}

HRESULT CTrackListDocument::AddAttribute(IXMLDOMElement* track, const wchar_t* name, const wchar_t* value) {
    if (track == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<IXMLDOMElement> element;
    HRESULT hr = m_writer.CreateElement(nullptr, L"attribute", &element);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = m_writer.SetAttribute(element, L"name", name))) return hr;
    if (FAILED(hr = m_writer.SetAttribute(element, L"value", value))) return hr;
    return TRACE_POINT().Check(track->appendChild(element, nullptr));
}

HRESULT CTrackListDocument::GetXml(std::wstring* xml) {
    if (xml == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!m_document) return TRACE_POINT().Check(E_UNEXPECTED);
    std::wstring text;
    const HRESULT hr = TRACE_POINT().Check(m_document->get_xml(&text));
    if (FAILED(hr)) return hr;
    const size_t at = text.find(kStandInAttribute);
    if (at == std::wstring::npos) return TRACE_POINT().Check(E_UNEXPECTED);
    text[at] = L'x';
    *xml = std::move(text);
    return S_OK;
}
