// Our plug-ins registered with dezodu-regsvr, as an installation does, and then made by
// class the way the main program makes them; unregistered, they are gone again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixcam/DovivCamGuids.h"
#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/kernel/Text.h"
#include "testing/ProgramRun.h"

using testing_support::ProgramRun;

namespace {

struct Plugin {
    const char* library;
    CLSID clsid;
    IID iid;
    const wchar_t* progId;  // or null
};

TEST(PluginRegistration, EachPluginRegistersItsClassesForThisUserAndTakesThemBack) {
    const std::vector<Plugin> plugins = {
        {DOVIVCAM_LIBRARY, CLSID_DovivCam, IID_IUnknown, nullptr},
        {RAZAZAZA_LIBRARY, CLSID_Engine, IID_IUnknown, L"Razazaza.Engine"},
        {FOLDERINDEXER_LIBRARY, CLSID_FolderIndexer, IID_IUnknown, nullptr},
        // As the main window creates the recording engine.
        {CAPTUREENGINE_LIBRARY, CLSID_CaptureEngine, IID_ICaptureEngine, nullptr},
    };
    CoInitialize(nullptr);
    for (const Plugin& plugin : plugins) {
        SCOPED_TRACE(plugin.library);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(plugin.clsid, nullptr, 23, plugin.iid, reinterpret_cast<void**>(&object)),
                  REGDB_E_CLASSNOTREG);
        const ProgramRun run = ProgramRun::Of(REGSVR_PROGRAM, {"--register", plugin.library});
        ASSERT_EQ(run.status, 0) << run.err;
        platform::ClassServers servers;
        ASSERT_TRUE(platform::ReadClassServers(plugin.clsid, servers));
        EXPECT_EQ(platform::WideToUtf8(servers.inprocServer), plugin.library);
        if (plugin.progId != nullptr) {
            CLSID clsid{};
            EXPECT_EQ(CLSIDFromProgID(plugin.progId, &clsid), S_OK);
            EXPECT_EQ(clsid, plugin.clsid);
        }
    }
    // Once all are there (the library engine makes the folder indexer), each is made by class.
    for (const Plugin& plugin : plugins) {
        SCOPED_TRACE(plugin.library);
        IUnknown* object = nullptr;
        ASSERT_EQ(CoCreateInstance(plugin.clsid, nullptr, 23, plugin.iid, reinterpret_cast<void**>(&object)), S_OK);
        object->Release();
    }
    for (const Plugin& plugin : plugins) {
        SCOPED_TRACE(plugin.library);
        const ProgramRun run = ProgramRun::Of(REGSVR_PROGRAM, {"--unregister", plugin.library});
        EXPECT_EQ(run.status, 0) << run.err;
        platform::ClassServers servers;
        EXPECT_FALSE(platform::ReadClassServers(plugin.clsid, servers));
    }
    CoUninitialize();
}

}  // namespace
