// The whole system started the way scripts/run starts it, for tests that drive it as a user
// does on a Desktop: our web service with our accessories on a free port (or a service the
// test runs itself), the plug-ins registered by dezodu-regsvr, the track editor registered
// by "didieditor -RegServer", a demo account signed up by dezodu-demo-setup with the test
// camera, and then the real `dezodu` on the desktop's display. Everything runs in the test
// process's own XDG folders (testing/TestMain.cpp), so settings a test stores before Start()
// are the program's. Everything started here ends with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class Desktop;

class DezoduSystem {
public:
    struct Options {
        // The web service's address; empty: start our own dezodu-service with our accessories.
        std::string serviceUrl;
        // Our service's test script (service/TestScript.h: faults, delays, replies), when not empty.
        std::string serviceScript;
        // The camera dezodu-demo-setup stores.
        std::string camera = "Dezodu Test Camera";
    };

    explicit DezoduSystem(Desktop& desktop);
    DezoduSystem(Desktop& desktop, Options options);
    ~DezoduSystem();
    DezoduSystem(const DezoduSystem&) = delete;
    DezoduSystem& operator=(const DezoduSystem&) = delete;

    // The service, the registrations and the demo account. False, with Failure() saying
    // why, when one of them fails.
    bool Prepare();
    // Starts `dezodu` (after Prepare()). False when it could not be started.
    bool StartDezodu(const std::vector<std::string>& arguments = {});
    // Prepare() and StartDezodu(), then waits for the main window "Dezodu" to be managed.
    bool Start();

    // Quits dezodu with SIGTERM (its own Quit) and waits for its end; its exit status
    // (-1: it did not exit by itself). When it has ended already, the status it ended with.
    int Quit();

    const std::string& Failure() const { return m_failure; }
    const std::string& ServiceUrl() const { return m_serviceUrl; }
    // The database of the service started here (empty with a service of the test's own).
    std::filesystem::path ServiceDatabase() const;
    pid_t DezoduPid() const { return m_dezoduPid; }
    // Whether dezodu still runs (once it has ended, Quit() gives its status).
    bool DezoduRunning();
    // What dezodu wrote on standard output and error, and its log.
    std::string DezoduOutput() const;
    std::string DezoduLog() const;
    // Both, for a failed assertion's message.
    std::string Report() const;

    // Paths of the programs and files the system is made of.
    static std::filesystem::path Program(const std::string& name);
    static std::filesystem::path AccessoryCatalogue();

private:
    bool StartService();

    Desktop& m_desktop;
    Options m_options;
    std::filesystem::path m_folder;  // the run's own files: output, service data
    std::string m_failure;
    std::string m_serviceUrl;
    pid_t m_servicePid = -1;
    pid_t m_dezoduPid = -1;
    int m_dezoduStatus = -1;
};

}  // namespace testing_support
