// dezodu-service: our own GeneralWebService for running the system and for tests.
//   dezodu-service [--bind ADDR] [--port N] [--data DIR] [--config FILE] [--test-script FILE]
//   dezodu-service [--data DIR] --grant-purchase USER TAGHASH
//   dezodu-service [--data DIR] --set-virtual-accessory USER true|false
#include <signal.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/kernel/Places.h"
#include "service/Storage.h"
#include "service/WebService.h"

namespace {

int Usage() {
    std::cerr << "usage: dezodu-service [--bind ADDR] [--port N] [--data DIR] [--config FILE] [--test-script FILE]\n"
                 "       dezodu-service [--data DIR] --grant-purchase USER TAGHASH\n"
                 "       dezodu-service [--data DIR] --set-virtual-accessory USER true|false\n"
                 "Port 0 takes an ephemeral port; the address is printed on start.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    service::ServiceOptions options;
    options.port = 18087;
    std::filesystem::path configFile, scriptFile;
    std::vector<std::string> admin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--bind" && (v = value())) options.bindAddress = v;
        else if (arg == "--port" && (v = value())) {
            auto [end, ec] = std::from_chars(v, v + std::strlen(v), options.port);
            if (ec != std::errc() || *end || options.port < 0 || options.port > 65535) return Usage();
        } else if (arg == "--data" && (v = value())) options.dataFolder = v;
        else if (arg == "--config" && (v = value())) configFile = v;
        else if (arg == "--test-script" && (v = value())) scriptFile = v;
        else if (arg == "--grant-purchase" && i + 2 < argc) admin = {arg, argv[i + 1], argv[i + 2]}, i += 2;
        else if (arg == "--set-virtual-accessory" && i + 2 < argc) admin = {arg, argv[i + 1], argv[i + 2]}, i += 2;
        else return Usage();
    }
    try {
        if (options.dataFolder.empty()) {
            options.dataFolder = platform::XdgDataHome() / "dezodu-service";
            platform::CreateDirectories(options.dataFolder, 0700);
        }
        if (configFile.empty() && std::filesystem::exists(options.dataFolder / "service.conf"))
            configFile = options.dataFolder / "service.conf";
        if (!configFile.empty()) options.config = service::ServiceConfig::Load(configFile);

        if (!admin.empty()) {
            std::filesystem::create_directories(options.dataFolder);
            service::Storage storage(options.dataFolder / "service.db");
            bool done = false;
            if (admin[0] == "--grant-purchase") done = storage.AddPurchase(admin[1], admin[2]);
            else if (admin[2] == "true" || admin[2] == "false") done = storage.SetVirtualAccessory(admin[1], admin[2] == "true");
            else return Usage();
            if (!done) std::cerr << "dezodu-service: no account " << admin[1] << "\n";
            return done ? 0 : 1;
        }

        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits the mask

        if (options.bindAddress != "127.0.0.1" && options.bindAddress != "::1" && options.bindAddress != "localhost")
            std::cerr << "dezodu-service: warning: plain HTTP on " << options.bindAddress
                      << "; passwords and sessions cross the network unencrypted unless an HTTPS proxy stands in front "
                         "(set [service] public_url)\n";
        service::WebService web(options);
        if (!scriptFile.empty()) web.Script().Load(scriptFile);
        web.Start();
        std::cout << "dezodu-service listening on " << web.BaseUrl() << " (service description " << web.WsdlUrl()
                  << ")" << std::endl;
        int signal = 0;
        sigwait(&signals, &signal);
        web.Stop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "dezodu-service: " << e.what() << "\n";
        return 1;
    }
}
