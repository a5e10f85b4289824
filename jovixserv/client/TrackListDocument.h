// CTrackListDocument: one tracks document for the web service, as the service reads it:
//   <didi_tracks xmlns="<kDidiTracksNamespace>">
//     <track client_id="..."><attribute name="..." value="..."/>...</track>...
//   </didi_tracks>
// Every step's failure passes a trace point and is returned.
#pragma once

#include <string>

#include "DidiRes/Common/XmlDocumentWriter.h"

// The namespace of the tracks documents (the host is a placeholder; the service keys
// on the path "/didi_tracks.xsd").
inline constexpr const wchar_t* kDidiTracksNamespace = L"http://schemas.zuvazo.invalid/didi_tracks.xsd";

class CTrackListDocument {
public:
    // Creates the document and its root.
    HRESULT Create();
    // Appends a "track" element with its "client_id".
    HRESULT AddTrack(const wchar_t* clientId, IXMLDOMElement** track);
    // Appends an "attribute" element with "name" and then "value" to `track`.
    HRESULT AddAttribute(IXMLDOMElement* track, const wchar_t* name, const wchar_t* value);
    // The document as text, with the namespace declared on the root.
    HRESULT GetXml(std::wstring* xml);

private:
    CXmlDocumentWriter m_writer;
    CComPtr<IXMLDOMDocument2> m_document;
    CComPtr<IXMLDOMElement> m_root;
};
