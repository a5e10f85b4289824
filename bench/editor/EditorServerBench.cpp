// Cost of a call into the editor server from a client process: an IDispatch::Invoke round
// trip on ProxyEditor (EndEdit with no window open, which does nothing on the server), the
// same call through IProxyEditor's proxy, and, to compare, a cross-process SendMessage to
// the server's editor window. The server is the real program, registered and started by
// CoCreateInstance in private XDG folders on the headless display. Goal: a call round trip
// under 100 us.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "bench/support/PrivateFolders.h"
#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/ProxyEditorRemoteProxy.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/user/User.h"

extern char** environ;

namespace {

constexpr char kGoal[] = "goal < 100 us";

// Runs "didieditor /RegServer"; true when it succeeded.
bool Register() {
    char program[] = DIDIEDITOR_PATH;
    char argument[] = "/RegServer";
    char* argv[] = {program, argument, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Client {
public:
    Client() {
        CoInitialize(nullptr);
        if (!Register()) return;
        CoCreateInstance(CLSID_ProxyEditor, nullptr, CLSCTX_LOCAL_SERVER, IID_IProxyEditor,
                         reinterpret_cast<void**>(&editor));
        if (editor) editor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    }
    ~Client() {
        if (editor) editor->EndEdit();
        dispatch.Release();
        editor.Release();
        CoUninitialize();
    }
    // The server's editor window, opened once on a track that does not exist.
    HWND Window() {
        if (m_window == nullptr && editor &&
            SUCCEEDED(editor->Edit(CComBSTR(L"/no/track.mp3"), CComBSTR(L"bench"), CComBSTR(L""))))
            m_window = FindWindowW(nullptr, L"DidiEditor");
        return m_window;
    }

    CComPtr<IProxyEditor> editor;
    CComPtr<IDispatch> dispatch;

private:
    HWND m_window = nullptr;
};

Client& TheClient() {
    static bench_support::PrivateFolders folders("editor");
    static const bool headless = [] {
        setenv("DEZODU_DISPLAY", "headless", 1);
        setenv("DEZODU_AUDIO_OUTPUT", "null", 1);
        return true;
    }();
    (void)headless;
    static Client client;
    return client;
}

void BM_EditorServerInvoke(benchmark::State& state) {
    IDispatch* dispatch = TheClient().dispatch;
    if (!dispatch) {
        state.SkipWithError("the editor server did not start");
        return;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        const HRESULT hr =
            dispatch->Invoke(DISPID_ENDEDIT, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(hr);
    }
    state.SetLabel(kGoal);
}
BENCHMARK(BM_EditorServerInvoke)->Unit(benchmark::kMicrosecond);

void BM_EditorServerDualCall(benchmark::State& state) {
    IProxyEditor* editor = TheClient().editor;
    if (!editor) {
        state.SkipWithError("the editor server did not start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(editor->EndEdit());
    state.SetLabel(kGoal);
}
BENCHMARK(BM_EditorServerDualCall)->Unit(benchmark::kMicrosecond);

// For comparison: the transport's own round trip, a message sent to the editor's window.
void BM_EditorWindowSendMessage(benchmark::State& state) {
    HWND window = TheClient().Window();
    if (window == nullptr) {
        state.SkipWithError("no editor window");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(window, WM_NULL, 0, 0));
    state.SetLabel("the transport's round trip");
}
BENCHMARK(BM_EditorWindowSendMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
