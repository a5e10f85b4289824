// dezodu-regsvr run as an installer runs it, on the test server plug-in: registration,
// its round trip, and the refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/tests/TestServerInterface.h"
#include "platform/kernel/Text.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

using testing_support::ProgramRun;

namespace {

ProgramRun Regsvr(const std::vector<std::string>& arguments) { return ProgramRun::Of(REGSVR_PROGRAM, arguments); }

// Reads the registry in this process, which shares it with the program run as a child. True only
// if the test class is there and its in-process path is exactly TEST_SERVER_PATH, so an entry with
// another path counts as not registered.
bool Registered() {
    platform::ClassServers servers;
    return platform::ReadClassServers(CLSID_TestServerObject, servers) &&
           platform::WideToUtf8(servers.inprocServer) == TEST_SERVER_PATH;
}

TEST(Regsvr, RegistersThePluginAndTakesItBack) {
    // Needs a registry without the class; an entry left behind would make the check after
    // registration prove nothing.
    ASSERT_FALSE(Registered());
    ProgramRun run = Regsvr({"--register", TEST_SERVER_PATH});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("dezodu-regsvr: registered ") + TEST_SERVER_PATH + "\n");
    EXPECT_TRUE(Registered());
    // The class is there for this process: by its program id, then made in process.
    CoInitialize(nullptr);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Dezodu.ComTest", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServerObject);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();

    // Registering twice is fine; unregistering takes the class away.
    EXPECT_EQ(Regsvr({"--register", TEST_SERVER_PATH}).status, 0);
    run = Regsvr({"--unregister", TEST_SERVER_PATH});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string("dezodu-regsvr: unregistered ") + TEST_SERVER_PATH + "\n");
    EXPECT_FALSE(Registered());
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST(Regsvr, RefusesWhatIsNoPluginAndSaysWhy) {
    testing_support::TempDir dir;
    // A regular file, so it passes the program's file check and is turned down only by dlopen.
    const std::string text = (dir.Path() / "notes.so").string();
    std::ofstream(text) << "not a library";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    // Status 2 comes from the command line: with neither or both options the two Given answers are
    // equal. Status 1 comes from Run, in the order of its checks: a missing path or a folder is no
    // regular file, the text file and the program itself cannot be loaded, and the kernel library
    // loads but lacks the export.
    const std::vector<Case> cases = {
        {{}, 2, "give either --register FILE or --unregister FILE"},
        {{"--register", TEST_SERVER_PATH, "--unregister", TEST_SERVER_PATH}, 2, "give either"},
        {{"--register"}, 2, "--register"},
        {{"--register", (dir.Path() / "missing.so").string()}, 1, "missing.so: no such file"},
        {{"--register", dir.Path().string()}, 1, "no such file"},
        {{"--register", text}, 1, "cannot load " + text},
        {{"--register", REGSVR_PROGRAM}, 1, "cannot load"},
        {{"--unregister", DEZODU_KERNEL_LIBRARY}, 1, "has no DllUnregisterServer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProgramRun run = Regsvr(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The case naming both options holds a valid plug-in path, so this also shows that it was
    // refused before anything was registered.
    EXPECT_FALSE(Registered());
}

TEST(Regsvr, AFailedRegistrationIsReportedWithItsCode) {
    // The registry cannot be made: a file stands where its folder should be.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Stops here when the variable is unset, as a path cannot be built from a null pointer.
    ASSERT_NE(config, nullptr);
    std::filesystem::create_directories(config);
    // The stream is a temporary, closed at the end of this statement, so the file is in place
    // before the program starts.
    std::ofstream(std::filesystem::path(config) / "dezodu") << "in the way";
    const ProgramRun run = Regsvr({"--register", TEST_SERVER_PATH});
    EXPECT_EQ(run.status, 1);
    // The digits of the code are left open; only the 0x before them is matched.
    EXPECT_NE(run.err.find("registration of " + std::string(TEST_SERVER_PATH) + " failed: 0x"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
