// dezodu-service: our own GeneralWebService for running the system and for tests.
//   dezodu-service [--bind ADDR] [--port N] [--data DIR] [--config FILE] [--test-script FILE]
//   dezodu-service [--data DIR] --grant-purchase USER TAGHASH
//   dezodu-service [--data DIR] --set-virtual-accessory USER true|false
// Exit codes: 0 done (or stopped by SIGINT/SIGTERM); 1 a run-time failure; 2 a usage error
// or a port that is in use.
#include <signal.h>

#include <cerrno>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/CommandLine.h"
#include "platform/kernel/Places.h"
#include "service/HeapUse.h"
#include "service/Storage.h"
#include "service/WebService.h"

namespace {

// Turns the command line into one of two runs: an HTTP service that lasts until a signal, or a
// single change to an account in the database. main gathers the options and hands them to Run,
// which settles the data folder and the configuration first, because both kinds of run depend on
// them. Failures come back either as an exit status or as an exception that main turns into one
// line on the error stream.
constexpr const char* kProgram = "dezodu-service";

// Gives back the exit status so that a caller can print and leave in one return; PrepareDataFolder
// needs only the message and drops the value.
int Failure(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return cli::kExitFailure;
}

// The data folder, made when missing, only for this user (it holds the password hashes).
bool PrepareDataFolder(service::ServiceOptions& options, bool given) {
    std::error_code error;
    if (!given) options.dataFolder = platform::XdgDataHome() / "dezodu-service";
    // CreateDirectories reports only true or false, so the reason is taken from errno. Clearing it
    // first keeps an older value from being told as the cause, and if it is still 0 after a
    // failure, ENOTDIR stands in, so a failed creation always leaves error set.
    errno = 0;
    if (!platform::CreateDirectories(options.dataFolder, 0700))
        error = std::error_code(errno != 0 ? errno : ENOTDIR, std::generic_category());
    // The test of error comes first because is_directory writes to the same variable and would
    // replace the reason left by a failed creation.
    if (!error && std::filesystem::is_directory(options.dataFolder, error)) return true;
    Failure("cannot make the data folder " + options.dataFolder.string() + ": " +
            (error ? error.message() : std::string("it is not a folder")));
    return false;
}

// configFile is taken by value because the default path may replace it here, while options is
// filled in place for the caller.
int Run(service::ServiceOptions& options, bool dataGiven, std::string configFile,
        const std::string& scriptFile, const std::vector<std::string>& admin) {
    if (!PrepareDataFolder(options, dataGiven)) return cli::kExitFailure;
    std::error_code error;
    // The default file is optional: when it is absent, the built-in settings stay. A file named
    // with --config skips this test and goes straight to Load, so a wrong path there is a failure.
    if (configFile.empty() && std::filesystem::exists(options.dataFolder / "service.conf", error))
        configFile = options.dataFolder / "service.conf";
    // This happens before the admin branch, so a configuration that can't be read stops an admin
    // command too.
    if (!configFile.empty()) options.config = service::ServiceConfig::Load(configFile);

    // main fills admin with exactly three entries: the command, the user and the value. Anything
    // but --grant-purchase in front is taken as the flag command.
    if (!admin.empty()) {
        service::Storage storage(options.dataFolder / "service.db");
        const bool done = admin[0] == "--grant-purchase"
                              ? storage.AddPurchase(admin[1], admin[2])
                              : storage.SetVirtualAccessory(admin[1], admin[2] == "true");
        return done ? 0 : Failure("no account " + admin[1]);
    }

    // sigwait needs these signals blocked, and they must be blocked before the service has
    // threads. A thread that still had SIGINT open could receive it, and the default action would
    // end the process without web.Stop().
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started below inherits the mask

    // The addresses are compared as text, so only these three spellings stay quiet. The warning
    // doesn't stop the service from starting.
    if (options.bindAddress != "127.0.0.1" && options.bindAddress != "::1" &&
        options.bindAddress != "localhost")
        std::cerr
            << kProgram << ": warning: plain HTTP on " << options.bindAddress
            << "; passwords and sessions cross the network unencrypted unless an HTTPS proxy stands in front "
               "(set [service] public_url)\n";
    service::WebService web(options);
    // The script is loaded before Start so that the very first request already meets it.
    if (!scriptFile.empty()) web.Script().Load(scriptFile);
    web.Start();
    // std::endl flushes, so a program reading this through a pipe gets the address while this
    // thread goes on to wait.
    std::cout << kProgram << " listening on " << web.BaseUrl() << " (service description " << web.WsdlUrl()
              << ")" << std::endl;
    int signal = 0;
    // A signal that came during the start is still pending and is taken here at once. Execution
    // then goes on normally, so Stop and the destructors run.
    sigwait(&signals, &signal);
    web.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    service::HeapUse::Configure();
    service::ServiceOptions options;
    // Set before the option table is built, because the help text below reads its defaults out of
    // options.
    options.port = 18087;
    std::string dataFolder, configFile, scriptFile;
    std::vector<std::string> grant, flag;
    cli::CommandLine commandLine(
        kProgram,
        {"[--bind ADDR] [--port N] [--data DIR] [--config FILE] [--test-script FILE]",
         "[--data DIR] --grant-purchase USER TAGHASH",
         "[--data DIR] --set-virtual-accessory USER true|false"},
        "Our own GeneralWebService (SOAP 1.1 over HTTP) for running the system and for tests. It serves\n"
        "until SIGINT or SIGTERM; the admin commands change an account and end.");
    commandLine
        .Text("--bind", "ADDR", "the address to listen on (default " + options.bindAddress + ")",
              options.bindAddress)
        .Integer("--port", "N", "the port (default " + std::to_string(options.port) + "; 0: any free port)",
                 options.port, 0, 65535, "a port")
        .Text("--data", "DIR", "the data folder (default $XDG_DATA_HOME/dezodu-service)", dataFolder)
        .Text("--config", "FILE", "the configuration (default: service.conf in the data folder)", configFile)
        .Text("--test-script", "FILE", "scripted faults, delays and hidden methods for tests", scriptFile)
        .Values("--grant-purchase", {"USER", "TAGHASH"}, "mark a track as bought by the account",
                [&](const std::vector<std::string>& values) {
                    // An empty string accepts the values; any other text is the error to report.
                    grant = values;
                    return std::string();
                })
        .Values("--set-virtual-accessory", {"USER", "true|false"}, "set the account's virtual accessory flag",
                [&](const std::vector<std::string>& values) {
                    // Run later compares the value with "true" and takes everything else as false,
                    // so a spelling such as "True" has to be refused here.
                    if (values[1] != "true" && values[1] != "false")
                        return values[1] + " is not true or false";
                    flag = values;
                    return std::string();
                })
        .Note(
            "The address is printed on start. Exit status: 0 done, or stopped by SIGINT/SIGTERM; 1 a\n"
            "run-time failure; 2 a usage error, or a port that another program holds.");
    if (const auto exit = commandLine.Parse(argc, argv)) return *exit;
    // Each callback sees only its own values, so the clash can be found only after the whole line
    // is parsed.
    if (!grant.empty() && !flag.empty())
        return commandLine.UsageError("--grant-purchase and --set-virtual-accessory exclude each other");
    std::vector<std::string> admin;
    if (!grant.empty()) admin = {"--grant-purchase", grant[0], grant[1]};
    if (!flag.empty()) admin = {"--set-virtual-accessory", flag[0], flag[1]};
    // The folder was parsed into a separate string so that an empty one can mean "not given",
    // which makes Run choose the default.
    options.dataFolder = dataFolder;

    // Every failure is told in words of our own: a library's exception text says too little.
    try {
        return Run(options, !dataFolder.empty(), configFile, scriptFile, admin);
    } catch (const std::system_error& e) {
        // A taken port counts as a usage error, status 2, because another --port cures it; the
        // other system errors give status 1.
        if (e.code() == std::errc::address_in_use) {
            std::cerr
                << kProgram << ": port " << options.port
                << " is in use (another dezodu-service may be running there; choose another with --port)\n";
            return cli::kExitUsage;
        }
        // filesystem_error derives from system_error and so lands in this handler; the cast brings
        // back the path for the message.
        if (const auto* file = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
            return Failure("cannot use " + file->path1().string() + ": " + file->code().message());
        return Failure(e.code().message());
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
}
