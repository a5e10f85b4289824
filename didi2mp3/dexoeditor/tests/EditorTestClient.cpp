// A client of the editor server for the tests, standing in for the music library dialog:
// it creates ProxyEditor through CoCreateInstance, connects a sink to its events and calls
// it, one command per line of standard input, and writes one line per answer and per event
// on standard output:
//
//   create                          -> "create <hr>"
//   advise / unadvise               -> "advise <hr>" / "unadvise <hr>"
//   edit<TAB>path<TAB>guid<TAB>xml  -> "edit <hr>"    ("(null)" for a null string)
//   endedit                         -> "endedit <hr>"
//   release                         -> "release done" (drops the object and the sink's connection)
//   quit                            -> ends the program
//   events: "event started<TAB>path", "event saved<TAB>path<TAB>xml",
//           "event finished<TAB>error<TAB>path<TAB>xml" (line breaks of the xml as blanks)
//
// Standard input is read on a thread of its own and handed to the main thread, which
// serves messages meanwhile, so events from the server arrive at any time.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/ProxyEditorRemoteProxy.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/BstrText.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispEventSink.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/Messages.h"

namespace {

constexpr UINT WM_COMMAND_LINE = WM_APP + 1;  // lParam: a std::string* the receiver owns
constexpr UINT WM_INPUT_ENDED = WM_APP + 2;

std::string Text(BSTR text) {
    if (text == nullptr) return "(null)";
    std::string made = platform::BstrToUtf8(text);
    for (char& c : made)
        if (c == '\n' || c == '\r') c = ' ';
    return made;
}

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

class Client {
public:
    HRESULT OnEditStarted(BSTR file) {
        Say("event started\t" + Text(file));
        return S_OK;
    }
    HRESULT OnEditFinished(BSTR file, BSTR xml, SHORT error) {
        Say("event finished\t" + std::to_string(error) + "\t" + Text(file) + "\t" + Text(xml));
        return S_OK;
    }
    HRESULT OnEditSaved(BSTR file, BSTR xml) {
        Say("event saved\t" + Text(file) + "\t" + Text(xml));
        return S_OK;
    }
    static constexpr DispMember<Client> kEvents[] = {
        DispMethod<&Client::OnEditStarted>(L"OnEditStarted", DISPID_ONEDITSTARTED),
        DispMethod<&Client::OnEditFinished>(L"OnEditFinished", DISPID_ONEDITFINISHED),
        DispMethod<&Client::OnEditSaved>(L"OnEditSaved", DISPID_ONEDITSAVED),
    };

    // False when the program should end.
    bool Run(const std::string& line) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        if (!line.empty() && line.back() == '\t') fields.emplace_back();  // an empty last field
        if (fields.empty()) return true;
        const std::string& command = fields[0];
        if (command == "quit") return false;
        if (command == "create") {
            m_editor.Release();
            const HRESULT hr = CoCreateInstance(CLSID_ProxyEditor, nullptr, CLSCTX_LOCAL_SERVER, IID_IProxyEditor,
                                                reinterpret_cast<void**>(&m_editor));
            Say("create " + Hex(hr));
        } else if (command == "advise") {
            Say("advise " + Hex(m_editor ? m_sink.Advise(m_editor) : E_POINTER));
        } else if (command == "unadvise") {
            Say("unadvise " + Hex(m_editor ? m_sink.Unadvise(m_editor) : E_POINTER));
        } else if (command == "edit" && fields.size() == 4) {
            BSTR args[3];
            for (int i = 0; i < 3; ++i)
                args[i] = fields[i + 1] == "(null)" ? nullptr
                                                    : SysAllocString(platform::Utf8ToWide(fields[i + 1]).c_str());
            const HRESULT hr = m_editor ? m_editor->Edit(args[0], args[1], args[2]) : E_POINTER;
            for (BSTR arg : args) SysFreeString(arg);
            Say("edit " + Hex(hr));
        } else if (command == "endedit") {
            Say("endedit " + Hex(m_editor ? m_editor->EndEdit() : E_POINTER));
        } else if (command == "release") {
            if (m_editor) m_sink.Unadvise(m_editor);
            m_editor.Release();
            Say("release done");
        } else {
            Say("unknown " + command);
        }
        return true;
    }

private:
    CComPtr<IProxyEditor> m_editor;
    CDispEventSink<Client> m_sink{this, DIID__IProxyEditorEvents, kEvents};
};

}  // namespace

int main() {
    if (FAILED(CoInitialize(nullptr))) return 1;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const DWORD mainThread = GetCurrentThreadId();
    std::thread reader([mainThread] {
        for (std::string line; std::getline(std::cin, line);)
            PostThreadMessageW(mainThread, WM_COMMAND_LINE, 0, reinterpret_cast<LPARAM>(new std::string(line)));
        PostThreadMessageW(mainThread, WM_INPUT_ENDED, 0, 0);
    });
    reader.detach();  // it may still wait for input when the program ends
    {
        Client client;
        bool running = true;
        while (running && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == WM_COMMAND_LINE) {
                std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(msg.lParam));
                running = client.Run(*line);
            } else if (msg.hwnd == nullptr && msg.message == WM_INPUT_ENDED) {
                running = false;
            } else {
                DispatchMessageW(&msg);
            }
        }
        client.Run("release");
    }
    CoUninitialize();
    return 0;
}
