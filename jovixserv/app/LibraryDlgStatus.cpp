// CLibraryDlg: the rows' status from the web service's replies, and the tracks registered as
// the user's tools.
#include <mutex>
#include <thread>

#include "DidiRes/Common/XmlDocumentReader.h"
#include "didi2mp3/razazaza/EngineProxy.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/Marshal.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/user/controls/ListViewDefs.h"

namespace {

// One status worker runs at a time in the program.
std::mutex g_statusLock;

bool Blank(const std::wstring& text) { return text.find_first_not_of(L" \t\r\n") == std::wstring::npos; }

// Whether some element below `track` has `name` in its "name" attribute and a "value" for
// which `matches` holds. The texts are compared here, never placed in a query.
template <class Match>
HRESULT HasValue(IXMLDOMNode* track, const wchar_t* name, Match matches, bool* found) {
    *found = false;
    CComPtr<IXMLDOMNodeList> nodes;
    HRESULT hr = TRACE_POINT().Check(track->selectNodes(L".//*[@name and @value]", &nodes));
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (FAILED(hr = TRACE_POINT().Check(nodes->get_length(&count)))) return hr;
    for (LONG i = 0; i < count && !*found; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(hr = TRACE_POINT().Check(nodes->get_item(i, &node)))) return hr;
        CComPtr<IXMLDOMElement> element;
        if (FAILED(hr = TRACE_POINT().Check(XmlQuery(node.p, &element.p)))) return hr;
        std::wstring attribute, value;
        if (element->getAttribute(L"name", &attribute) != S_OK || attribute != name) continue;
        if (element->getAttribute(L"value", &value) == S_OK && matches(value)) *found = true;
    }
    return S_OK;
}

}  // namespace

// A status reply's work, shared by the window and its worker. The records are marshalled
// into the stream in row order; `rows` names them only to find their rows again (never
// called through).
struct CLibraryDlg::StatusWork {
    HWND dialog = nullptr;
    std::map<std::wstring, int> statuses;
    std::vector<CComPtr<IStream>> records;  // each row's record handed to the worker; null once taken
    std::vector<IRecord*> rows;
    int status = 0;                  // the row status being handed over
    std::vector<std::wstring> userTools;  // tracks to register as the user's tools
};

HRESULT CLibraryDlg::ReadStatusReply(const wchar_t* reply, const std::wstring& user,
                                     std::map<std::wstring, int>* statuses) {
    if (statuses == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::map<std::wstring, int> read;
    CXmlDocumentReader reader;
    CComPtr<IXMLDOMElement> root;
    HRESULT hr = TRACE_POINT().Check(reader.LoadXml(reply, &root));
    if (FAILED(hr)) return hr;
    CComPtr<IXMLDOMNode> child;
    if (FAILED(hr = TRACE_POINT().Check(root->get_firstChild(&child)))) return hr;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (FAILED(hr = TRACE_POINT().Check(child->get_nodeType(&type)))) return hr;
        if (type == NODE_TEXT) {
            std::wstring text;
            if (FAILED(hr = TRACE_POINT().Check(child->get_text(&text)))) return hr;
            if (!Blank(text)) return TRACE_POINT().Check(E_FAIL);
        } else {
            CComPtr<IXMLDOMElement> element;
            if (type != NODE_ELEMENT || FAILED(XmlQuery(child.p, &element.p))) return TRACE_POINT().Check(E_FAIL);
            std::wstring id;
            if (element->getAttribute(L"client_id", &id) != S_OK) return TRACE_POINT().Check(E_FAIL);
            bool bought = false, authored = false;
            if (FAILED(hr = HasValue(child, L"track_bought", [](const std::wstring& v) { return v == L"1"; }, &bought)))
                return hr;
            if (!bought &&
                FAILED(hr = HasValue(child, L"track_author", [&](const std::wstring& v) { return v == user; }, &authored)))
                return hr;
            read.emplace(id, bought ? kBought : (authored ? kAuthored : kNoDidi));  // the first of an id counts
        }
        CComPtr<IXMLDOMNode> next;
        if (FAILED(hr = TRACE_POINT().Check(child->get_nextSibling(&next)))) return hr;
        child = next;
    }
    *statuses = std::move(read);
    return S_OK;
}

void CLibraryDlg::OnClientDone(const CommandNotification* done) {
    if (done == nullptr) return;
    BSTR reply = static_cast<BSTR>(done->data);
    switch (done->cookie) {
        case kCookieTracks:
        case kCookieUserTool:
            if (done->result != kCommandCancelled) TRACE_POINT().Check(done->result);
            break;
        case kCookieStatus:
            if (done->result == kCommandCancelled) break;
            if (SUCCEEDED(TRACE_POINT().Check(done->result))) TRACE_POINT().Check(HandleStatusReply(reply));
            break;
        default:
            break;  // a request this window does not know: its reply is freed all the same
    }
    SysFreeString(reply);
}

HRESULT CLibraryDlg::HandleStatusReply(const wchar_t* reply) {
    auto work = std::make_shared<StatusWork>();
    HRESULT hr = ReadStatusReply(reply, UserName(), &work->statuses);
    if (FAILED(hr)) return hr;
    work->dialog = m_hWnd;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        IRecord* record = RowRecord(row);
        if (record == nullptr) continue;
        CComPtr<IStream> handOver;
        if (FAILED(
                TRACE_POINT().Check(CoMarshalInterThreadInterfaceInStream(IID_IRecord, record, &handOver))))
            continue;
        work->records.push_back(std::move(handOver));
        work->rows.push_back(record);
    }
    std::thread(&CLibraryDlg::StatusWorker, std::move(work)).detach();
    return S_OK;
}

void CLibraryDlg::StatusWorker(std::shared_ptr<StatusWork> work) {
    {
        std::lock_guard serial(g_statusLock);
        for (size_t i = 0; i < work->rows.size(); ++i) {
            CComPtr<IRecord> record;
            if (FAILED(TRACE_POINT().Check(CoGetInterfaceAndReleaseStream(
                    work->records[i].Detach(), IID_IRecord, reinterpret_cast<void**>(&record)))) ||
                !record)
                continue;
            CComBSTR id;
            if (FAILED(TRACE_POINT().Check(record->get_ID(&id)))) break;
            const std::wstring key = id ? std::wstring(id.m_str, id.Length()) : std::wstring();
            const auto found = work->statuses.find(key);
            if (found == work->statuses.end()) continue;
            // A document of the user's own shows on this row only: another row of the same
            // track keeps what the reply says of it.
            int status = found->second;
            CComBSTR didi;
            if (status == kNoDidi && SUCCEEDED(record->get_Didi(&didi)) && didi.Length() > 0) status = kOwnDidi;
            work->status = status;
            ::SendMessageW(work->dialog, WM_LIBRARY_ROW_STATUS, static_cast<WPARAM>(i),
                           reinterpret_cast<LPARAM>(work.get()));
            if (status < kAuthored) work->userTools.push_back(key);
        }
        // The records not reached (a failed call ended the walk) are given back.
        for (CComPtr<IStream>& left : work->records)
            if (left) CoReleaseMarshalData(left);
    }
    ::SendMessageW(work->dialog, WM_LIBRARY_STATUS_DONE, 0, reinterpret_cast<LPARAM>(work.get()));
}

void CLibraryDlg::OnRowStatus(int row, StatusWork* work) {
    if (work == nullptr || row < 0 || static_cast<size_t>(row) >= work->rows.size()) return;
    // The rows may have been sorted since: the record finds its row.
    IRecord* record = work->rows[static_cast<size_t>(row)];
    if (RowRecord(row) != record) {
        LVFINDINFOW find{};
        find.flags = LVFI_PARAM;
        find.lParam = reinterpret_cast<LPARAM>(record);
        row = m_list.FindItem(&find);
        if (row < 0) return;
    }
    SetRowImage(row, work->status);
}

void CLibraryDlg::OnStatusDone(StatusWork* work) {
    if (work == nullptr) return;
    CClientHost* client = Client();
    if (client == nullptr) return;
    // Each track is registered as one of the user's tools once.
    for (const std::wstring& id : work->userTools) {
        if (m_userTools.count(id) != 0) continue;
        if (FAILED(TRACE_POINT().Check(
                client->AddUserTool(CComBSTR(std::wstring_view(id)), NotifyTarget{m_hWnd, kCookieUserTool}))))
            break;
        m_userTools.insert(id);
    }
}

void CLibraryDlg::SetRowImage(int row, int status) {
    if (m_list.GetSafeHwnd() != nullptr) m_list.SetItemImage(row, status);
}

void CLibraryDlg::RequestStatus(IRecord* record) {
    CClientHost* client = Client();
    if (client == nullptr || record == nullptr) return;
    IRecord* const records[] = {record};
    TRACE_POINT().Check(client->GetLibraryItemStatus(records, NotifyTarget{m_hWnd, kCookieStatus}));
}
