// CLibraryDlg: publishing a track's Didi document, the rule that enables the publish button,
// and the confirmation that follows a publish.
#include <cwctype>
#include <mutex>
#include <thread>

#include "DidiRes/Common/XmlDocumentReader.h"
#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/FailureReason.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/controls/ListViewDefs.h"

namespace {

// One confirmation waits at a time in the program; a later one queues behind it.
std::mutex g_confirmLock;

constexpr char kAgreement[] =
    "ONLY THE POSITIONS OF THE LOOPS IN THE TRACK WILL BE\n"
    "TRANSFERRED BY CLICKING PUBLISH. THIS WILL NOT AFFECT\n"
    "THE MUSIC, ANY REMIXES YOU HAVE CREATED OR THE MP3 ITSELF.\n"
    "\n"
    "By clicking \"YES\" you confirm that the loop and part positions, the tempo and the timed\n"
    "lyrics of this track (the submitted work) are your own work, and you transfer all rights\n"
    "in the submitted work to Zuvazo, who may publish, change and distribute it to other\n"
    "users of Dezodu without payment to you. Click \"NO\" to keep the work to yourself.";

std::wstring Text(BSTR text) { return text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

}  // namespace

// What a confirmation worker is given: the window to tell, how long to wait, and the clock.
struct CLibraryDlg::PublishBlock {
    HWND dialog = nullptr;
    DWORD waitMs = kConfirmWaitMs;
    std::function<ULONGLONG()> clockMs;
    ULONGLONG start = 0;  // the clock at the publish
};

int CLibraryDlg::GetPartCount(const wchar_t* didi) {
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    const HRESULT hr = reader.LoadXml(didi, &root);
    if (FAILED(hr)) return static_cast<int>(hr);
    CComPtr<IXMLDOMNodeList> attributes;
    if (FAILED(root->selectNodes(L"ATTRIBUTES/ATTRIBUTE", &attributes))) return 0;
    LONG count = 0;
    attributes->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(attributes->get_item(i, &node)) || FAILED(XmlQuery(node.p, &element.p))) continue;
        std::wstring name;
        if (element->getAttribute(L"Name", &name) != S_OK || name != L"Part Count") continue;
        std::wstring text;
        element->get_text(&text);
        int value = 0;
        const auto digits = text.find_first_not_of(L" \t\r\n");
        if (digits != std::wstring::npos) text.erase(0, digits);
        for (wchar_t c : text) {
            if (c < L'0' || c > L'9') break;
            if (value > 100000000) break;  // far beyond any song
            value = value * 10 + (c - L'0');
        }
        return value;
    }
    return 0;
}

bool CLibraryDlg::PublishAllowed() {
    if (m_list.GetSafeHwnd() == nullptr) return false;
    // A row is selected.
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    IRecord* record = RowRecord(row);
    if (record == nullptr) return false;
    // It has a document.
    CComBSTR didi;
    if (FAILED(record->get_Didi(&didi)) || didi.Length() == 0) return false;
    // Its status is known.
    if (RowImage(row) == kNoDidi) return false;
    // At least four parts.
    if (GetPartCount(didi) <= 3) return false;
    // Not published in the last five minutes.
    CComBSTR id;
    if (FAILED(record->get_ID(&id))) return false;
    const auto published = m_publishTimes.find(Text(id));
    return published == m_publishTimes.end() || published->second.ElapsedMs() >= kRepublishMs;
}

void CLibraryDlg::OnTimer(UINT_PTR id) {
    if (id != kPublishTimer || m_publish.GetSafeHwnd() == nullptr) return;
    const BOOL allowed = PublishAllowed() ? TRUE : FALSE;
    if ((m_publish.IsWindowEnabled() != FALSE) != (allowed != FALSE)) m_publish.EnableWindow(allowed);
}

void CLibraryDlg::OnPublish() {
    // The web calls below wait for the service while messages run: a second click waits its turn.
    if (m_publishing) return;
    IRecord* record = RowRecord(m_list.GetSafeHwnd() != nullptr ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1);
    if (record == nullptr) return;
    CComPtr<IRecord> held(record);
    CComBSTR didi;
    if (FAILED(TRACE_POINT().Check(held->get_Didi(&didi))) || didi.Length() == 0) return;
    const int answer =
        AppMessageBox(m_hWnd, kAgreement, "Dezodu publish copyrights agreement", MB_YESNO | MB_ICONQUESTION);
    ::SetFocus(m_hWnd);
    if (answer != IDYES) return;
    m_publishing = true;
    Publish(held, didi);
    m_publishing = false;
}

void CLibraryDlg::Publish(IRecord* record, BSTR didi) {
    CComBSTR id;
    const HRESULT hr = Upload(record, didi, id);
    if (FAILED(hr)) {
        const std::string text = "Failed to upload Didi.\n" + FailureReason(hr);
        AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
        ::SetFocus(m_hWnd);
        return;
    }
    RequestStatus(record);
    const std::wstring key = Text(id);
    auto published = m_publishTimes.find(key);
    if (published == m_publishTimes.end())
        m_publishTimes.emplace(key, Wrappers::CMsTimer(m_services.counter, m_services.frequency));
    else
        published->second.Restart();
    auto block = std::make_shared<PublishBlock>();
    block->dialog = m_hWnd;
    block->waitMs = m_services.confirmWaitMs;
    block->clockMs = m_services.clockMs;
    block->start = block->clockMs();
    std::thread(&CLibraryDlg::PublishWait, std::move(block)).detach();
}

HRESULT CLibraryDlg::Upload(IRecord* record, BSTR didi, CComBSTR& id) {
    CClientHost* client = Client();
    if (client == nullptr) return TRACE_POINT().Check(E_UNEXPECTED);
    LONG serverId = 0;
    RETURN_IF_FAILED(record->get_ID(&id));
    RETURN_IF_FAILED(record->get_DidiServerID(&serverId));
    RETURN_IF_FAILED(client->AddAuthor(&m_authorNumber));
    std::int32_t newServerId = serverId;
    // The document goes to the service as UTF-8.
    const HRESULT saved = TRACE_POINT().Check(
        client->SaveTrackMap(id, serverId, m_authorNumber, platform::WideToUtf8(Text(didi)), &newServerId));
    // The id of a document the service keeps is stored even when mapping the track to it
    // failed, and the library saved now (storing the document again saves it): the next
    // publish, after a restart too, updates that document instead of making another.
    if (SUCCEEDED(saved) || (newServerId > 0 && newServerId != serverId)) {
        RETURN_IF_FAILED(record->put_DidiServerID(newServerId));
        RETURN_IF_FAILED(record->put_Didi(didi));
    }
    return saved;
}

void CLibraryDlg::PublishWait(std::shared_ptr<PublishBlock> block) {
    // A confirmation queued behind another still counts from its own publish.
    {
        std::lock_guard serial(g_confirmLock);
        while (block->clockMs() < block->start + block->waitMs) Sleep(100);
    }
    ::SendMessageW(block->dialog, WM_LIBRARY_PUBLISH_DONE, 0, reinterpret_cast<LPARAM>(block.get()));
}

void CLibraryDlg::OnPublishDone() {
    AppMessageBox(m_hWnd, "Didi successfully uploaded", "Dezodu", MB_OK);
    ::SetFocus(m_hWnd);
    if (m_notify) {
        const HRESULT hr = m_notify->OnDidiUploaded();
        if (FAILED(hr)) {
            const std::string text = "Failed to upload Didi.\n" + FailureReason(hr);
            AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
        }
    }
}
