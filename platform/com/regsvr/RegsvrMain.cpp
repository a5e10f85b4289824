// dezodu-regsvr: registers one of our in-process COM plug-ins for this user, or takes its
// registration back, as an installer does: it loads the library and calls its
// DllRegisterServer or DllUnregisterServer export.
//
//   dezodu-regsvr --register FILE | --unregister FILE
//
// The classes land in the user's registry ($XDG_CONFIG_HOME/dezodu/registry.db) with the
// library's full path. FILE is a path (a bare name is not looked up in the library path).
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/CommandLine.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/SystemMessage.h"
#include "platform/kernel/Text.h"

namespace {

// The system's text for `hr` without its line end, or empty.
std::string MessageOf(HRESULT hr) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(hr), 0, text, 512, nullptr);
    std::wstring message(text, length);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    return platform::WideToUtf8(message);
}

int Run(const std::string& file, bool registering) {
    const char* action = registering ? "registration" : "unregistration";
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(file, error);
    if (error || !std::filesystem::is_regular_file(path, error)) {
        std::fprintf(stderr, "dezodu-regsvr: %s: no such file\n", file.c_str());
        return cli::kExitFailure;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "dezodu-regsvr: cannot load %s: %s\n", path.c_str(), dlerror());
        return cli::kExitFailure;
    }
    const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(module, name));
    if (function == nullptr) {
        std::fprintf(stderr, "dezodu-regsvr: %s is no plug-in of ours: it has no %s\n", path.c_str(), name);
        return cli::kExitFailure;
    }
    CoInitialize(nullptr);
    const HRESULT hr = function();
    CoUninitialize();
    // The library stays loaded: some keep threads or objects until the process ends.
    if (FAILED(hr)) {
        const std::string message = MessageOf(hr);
        std::fprintf(stderr, "dezodu-regsvr: %s of %s failed: 0x%08X%s%s\n", action, path.c_str(),
                     static_cast<unsigned>(hr), message.empty() ? "" : " ", message.c_str());
        return cli::kExitFailure;
    }
    std::printf("dezodu-regsvr: %s %s\n", registering ? "registered" : "unregistered", path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string registerFile;
    std::string unregisterFile;
    cli::CommandLine line("dezodu-regsvr", {"--register FILE", "--unregister FILE"},
                          "Registers one of our COM plug-ins (libdovivcam.so, librazazaza.so, libfolderindexer.so, "
                          "libcaptureengine.so...) for this user, or takes its registration back, by calling the "
                          "library's DllRegisterServer or DllUnregisterServer.");
    line.Text("--register", "FILE", "register the plug-in FILE", registerFile)
        .Text("--unregister", "FILE", "take the registration of the plug-in FILE back", unregisterFile)
        .Note("Exit status: 0 done, 1 the library could not be loaded or its registration failed, 2 usage error.");
    if (auto code = line.Parse(argc, argv)) return *code;
    const bool registering = line.Given("--register");
    if (registering == line.Given("--unregister"))
        return line.UsageError("give either --register FILE or --unregister FILE");
    return Run(registering ? registerFile : unregisterFile, registering);
}
