/*
 * Builds tracks documents as text, from library records or from single values. The builders share
 * one path: create the document, append a track element, hang attribute elements on it, then take
 * the text. A failing step ends the build at once, and the caller's string is written only by the
 * final GetXml, so a failed build leaves it as it was.
 */
#include "jovixserv/client/TrackListDocuments.h"

#include "jovixserv/client/TrackListDocument.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComBSTR.h"

namespace TrackListDocuments {

namespace {

// A null BSTR stands for empty text, so the document code always gets a real string pointer.
const wchar_t* Text(const CComBSTR& text) { return text.m_str ? text.m_str : L""; }

// Takes the getter as a member pointer, so one traced path serves the different properties.
// Callers pass a new, empty CComBSTR, which then owns the string.
HRESULT Read(IRecord* record, HRESULT (STDMETHODCALLTYPE IRecord::*getter)(BSTR*), CComBSTR& value) {
    return TRACE_POINT().Check((record->*getter)(&value));
}

// An empty span is no error: the result is the bare root element. A null record, however, ends the
// whole build.
HRESULT BuildForRecords(std::span<IRecord* const> records, bool catalogue, std::wstring* xml) {
    if (xml == nullptr) return TRACE_POINT().Check(E_POINTER);
    CTrackListDocument document;
    HRESULT hr = document.Create();
    if (FAILED(hr)) return hr;
    for (IRecord* record : records) {
        if (record == nullptr) return TRACE_POINT().Check(E_POINTER);
        CComBSTR id;
        if (FAILED(hr = Read(record, &IRecord::get_ID, id))) return hr;
        CComPtr<IXMLDOMElement> track;
        if (FAILED(hr = document.AddTrack(Text(id), &track))) return hr;
        if (catalogue) {
            CComBSTR artist, album, title;
            if (FAILED(hr = Read(record, &IRecord::get_Artist, artist))) return hr;
            if (FAILED(hr = document.AddAttribute(track, L"cml_didi_artist", Text(artist)))) return hr;
            if (FAILED(hr = Read(record, &IRecord::get_Album, album))) return hr;
            if (FAILED(hr = document.AddAttribute(track, L"cml_didi_album", Text(album)))) return hr;
            if (FAILED(hr = document.AddAttribute(track, L"cml_didi_year", L"1900"))) return hr;
            if (FAILED(hr = Read(record, &IRecord::get_Title, title))) return hr;
            if (FAILED(hr = document.AddAttribute(track, L"cml_didi_name", Text(title)))) return hr;
        }
        // Written for both kinds of document. For a status request with ID "ab12" it is the
        // track's only child: client_id="ab12" and one attribute element whose value is "ab12".
        if (FAILED(hr = document.AddAttribute(track, L"cml_tag_id_hash", Text(id)))) return hr;
    }
    return document.GetXml(xml);
}

}  // namespace

HRESULT BuildCatalogueUpdate(std::span<IRecord* const> records, std::wstring* xml) {
    return BuildForRecords(records, true, xml);
}

HRESULT BuildStatusRequest(std::span<IRecord* const> records, std::wstring* xml) {
    return BuildForRecords(records, false, xml);
}

HRESULT BuildAddUserTool(const wchar_t* tagHash, std::wstring* xml) {
    if (xml == nullptr) return TRACE_POINT().Check(E_POINTER);
    CTrackListDocument document;
    HRESULT hr = document.Create();
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMElement> track;
    if (FAILED(hr = document.AddTrack(L"", &track))) return hr;
    if (FAILED(hr = document.AddAttribute(track, L"cml_tag_id_hash", tagHash ? tagHash : L""))) return hr;
    if (FAILED(hr = document.AddAttribute(track, L"cml_track_operation", L"add_user_tool"))) return hr;
    return document.GetXml(xml);
}

HRESULT BuildTrackMap(const wchar_t* tagHash, LONG serverId, std::wstring* xml) {
    if (xml == nullptr) return TRACE_POINT().Check(E_POINTER);
    // One pointer feeds both client_id and cml_tag_id_hash, so the two cannot differ.
    const wchar_t* hash = tagHash ? tagHash : L"";
    CTrackListDocument document;
    HRESULT hr = document.Create();
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMElement> track;
    if (FAILED(hr = document.AddTrack(hash, &track))) return hr;
    if (FAILED(hr = document.AddAttribute(track, L"cml_tag_id_hash", hash))) return hr;
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // during the call. A serverId of 42 is written as "42".
    if (FAILED(hr = document.AddAttribute(track, L"accessory_id", std::to_wstring(serverId).c_str()))) return hr;
    if (FAILED(hr = document.AddAttribute(track, L"cml_track_operation", L"add_track_map"))) return hr;
    return document.GetXml(xml);
}

}  // namespace TrackListDocuments
