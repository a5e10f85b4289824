// The main program's PipeWire bridge as a child: found beside the registered camera, started
// with the program's process as its owner, asked to end in its own order, started once per
// user, and a missing one logged once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/app/CamBridge.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ClassRegistration.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command line of a process, its words joined by spaces.
std::string CommandLineOf(DWORD pid) {
    std::string words = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : words)
        if (c == '\0') c = ' ';
    return words;
}

bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
    for (int waited = 0; !done(); waited += 20) {
        if (waited > ms) return false;
        Sleep(20);
    }
    return true;
}

TEST(CamBridgeTest, IsFoundBesideTheRegisteredCamera) {
    EXPECT_TRUE(CCamBridge::FindProgram().empty()) << "no camera registered";
    platform::ClassRegistration registration;
    registration.clsid = CLSID_DovivCam;
    registration.description = L"DovivCam";
    registration.inprocServer = L"/opt/dezodu/lib/libdovivcam.so";
    ASSERT_EQ(platform::RegisterClassKey(registration), S_OK);
    EXPECT_EQ(CCamBridge::FindProgram(), fs::path("/opt/dezodu/lib/dovivcam-pipewire"));
}

TEST(CamBridgeTest, AMissingBridgeIsLoggedOnceAndIsNoError) {
    testing_support::TempDir dir;
    CCamBridge bridge(dir.Path() / "dovivcam-pipewire");
    bridge.Start();
    bridge.Start();
    EXPECT_FALSE(bridge.Running());
    bridge.Stop();
    const std::string log = ReadFile(TraceLogPath());
    const std::string line = "The camera is not offered to PipeWire: its bridge";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

TEST(CamBridgeTest, RunsAsTheProgramsChildOnceAndEndsWhenAsked) {
    CCamBridge bridge(DOVIVCAM_PIPEWIRE);
    bridge.Start();
    ASSERT_TRUE(bridge.Running());
    const DWORD pid = bridge.ProcessId();
    // Once the child runs the bridge (it may not have done so the moment it was started):
    const std::string owner = "--owner " + std::to_string(GetCurrentProcessId());
    EXPECT_TRUE(WaitUntil([&] { return CommandLineOf(pid).find(owner) != std::string::npos; })) << CommandLineOf(pid);
    bridge.Start();
    EXPECT_EQ(bridge.ProcessId(), pid) << "started once";

    // Two bridges of the same user: one of them ends at once by itself, the other runs on.
    CCamBridge second(DOVIVCAM_PIPEWIRE);
    second.Start();
    EXPECT_TRUE(WaitUntil([&] { return !bridge.Running() || !second.Running(); }));
    CCamBridge& survivor = bridge.Running() ? bridge : second;
    ASSERT_TRUE(survivor.Running());
    const DWORD survivorPid = survivor.ProcessId();

    // Asked to end, it has ended when Stop returns.
    survivor.Stop();
    EXPECT_FALSE(survivor.Running());
    EXPECT_TRUE(CommandLineOf(survivorPid).empty()) << "process " << survivorPid << " runs on";
}

}  // namespace
