// CClientHost's operations that carry the music library's tracks documents.
#include <string>
#include <utility>

#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/CmdGetLibraryItemStatus.h"
#include "jovixserv/client/CmdSaveDidi.h"
#include "jovixserv/client/CmdUpdateCmlTracks.h"
#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/client/TrackListDocuments.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComBSTR.h"

namespace {

// Wraps a built document into a new command, held by `command`.
template <class T>
HRESULT MakeTracksCommand(const std::wstring& xml, CComPtr<T>& command) {
    // text frees its BSTR when this function returns, so a command type used here must copy the
    // string in its constructor and not keep the pointer.
    const CComBSTR text(std::wstring_view{xml});
    return CreateInstance(&command, static_cast<BSTR>(text.m_str));
}

// Builds a tracks document with `build` and sends it in a new command of type T; the
// answer goes to `target`.
template <class T, class Build>
HRESULT SendTracksDocument(CClientHost& host, const NotifyTarget& target, Build build) {
    // The document is built before the command exists, so a build failure returns its own code and
    // nothing is sent. build runs before this function returns, which lets callers pass lambdas
    // that capture by reference.
    std::wstring xml;
    HRESULT hr = build(&xml);
    if (FAILED(hr)) return hr;
    CComPtr<T> command;
    hr = MakeTracksCommand(xml, command);
    return FAILED(hr) ? hr : host.Execute(command, &target);
}

}  // namespace

HRESULT CClientHost::UpdateTracks(std::span<IRecord* const> records, const NotifyTarget& target) {
    return SendTracksDocument<CCmdUpdateCmlTracks>(
        *this, target, [&](std::wstring* xml) { return TrackListDocuments::BuildCatalogueUpdate(records, xml); });
}

HRESULT CClientHost::GetLibraryItemStatus(std::span<IRecord* const> records, const NotifyTarget& target) {
    return SendTracksDocument<CCmdGetLibraryItemStatus>(
        *this, target, [&](std::wstring* xml) { return TrackListDocuments::BuildStatusRequest(records, xml); });
}

// Uses the same command as UpdateTracks; just the document differs. A null BSTR is COM's usual
// form of an empty string, so it is passed on as L"".
HRESULT CClientHost::AddUserTool(BSTR tagHash, const NotifyTarget& target) {
    return SendTracksDocument<CCmdUpdateCmlTracks>(*this, target, [&](std::wstring* xml) {
        return TrackListDocuments::BuildAddUserTool(tagHash != nullptr ? tagHash : L"", xml);
    });
}

// Works in two dependent steps: the Didi document is saved first, because the track map sent
// afterwards must carry the id the service gave it. Both commands run without a notify target, so
// the id is available for the second step.
HRESULT CClientHost::SaveTrackMap(BSTR tagHash, std::int32_t serverId, std::int32_t authorId,
                                  const std::string& didi, std::int32_t* outServerId) {
    CComPtr<CCmdSaveDidi> save;
    HRESULT hr = CreateInstance(&save, std::string("customDidi"), serverId, authorId, didi);
    if (SUCCEEDED(hr)) hr = TRACE_POINT().Check(Execute(save, nullptr));
    if (FAILED(hr)) return hr;
    const std::int32_t savedId = save->GetServerId();
    // Written before the map is sent: if the second step fails, the document is already stored and
    // the caller still learns its id.
    if (outServerId != nullptr) *outServerId = savedId;

    std::wstring xml;
    hr = TrackListDocuments::BuildTrackMap(tagHash != nullptr ? tagHash : L"", savedId, &xml);
    if (FAILED(hr)) return hr;
    CComPtr<CCmdUpdateCmlTracks> map;
    hr = MakeTracksCommand(xml, map);
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(Execute(map, nullptr));
    // Other success codes, such as S_FALSE, are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}
