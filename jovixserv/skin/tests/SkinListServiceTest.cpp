// The tool lists with the real tool manager and client against the local web service when
// the first catalogue request fails: the lists stay usable, and a click on "Get New Tools!"
// brings the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/SkinListCtrl.h"
#include "platform/com/Apartment.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/TestWindow.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;
using testing_support::PumpUntil;

namespace {

// Runs the tool lists against a local web service whose first catalogue request is made to fail,
// then recovers by a click in a list. The setup follows the dependencies: catalogue files,
// service, server address, handlers, client, and at last the dialog with the container. The inner
// block ends the container and the dialog while the client still lives, and the client is shut
// down before the service goes. Replies arrive while messages are pumped, so each wait is a
// PumpUntil on a visible result.
const DLGITEMTEMPLATE kNoItems[1] = {};
const DLGTEMPLATE kHostTemplate = {WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 60, L"Host", 8, L"MS Shell Dlg", kNoItems, 0};
const RECT kListRect{10, 10, 320, 80};

class HostDialog final : public CSkinBaseDialog, public ISkinListNotify {
public:
    HostDialog() : CSkinBaseDialog(0, nullptr) {}
    HRESULT OnResume() override { return S_OK; }
};

// Clicks the centre of the row's icon. The row must exist, so callers pass an index found with
// RowOf.
void ClickRow(CDovivIconListCtrl& list, int row) {
    RECT r{};
    list.GetItemRect(row, &r, LVIR_ICON);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
}

}  // namespace

TEST(SkinListService, AFailedFirstCatalogueLeavesUsableListsAndGetNewToolsBringsIt) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    testing_support::TempDir dir;
    // The catalogue offers one accessory, installed already (nothing to download).
    service::ServiceConfig config = service::testing::QuickConfig();
    config.catalogueFolder = dir.Path() / "catalogue";
    fs::create_directories(config.catalogueFolder);
    std::ofstream(config.catalogueFolder / "index.xml")
        << R"(<accessories><accessory id="1" sysname="Hat_top_01" name="Top hat" description="d" score="3" )"
           R"(type="0" is_basic="false" cml_hash="" votes="1" interactivity_level="0"/></accessories>)";
    std::ofstream(config.catalogueFolder / "Hat_top_01.zip") << "PK";  // never downloaded
    char didi[MAX_PATH] = {};
    ASSERT_EQ(GetDidiFolder(didi), S_OK);
    // The folder bears the same name as the catalogue's sysname and as the row looked up at the
    // end.
    fs::create_directories(fs::path(didi) / "Hat_top_01");
    std::ofstream(fs::path(didi) / "Hat_top_01" / "accessory.txt") << "# Hat_top_01\n";

    auto local = std::make_unique<service::testing::RunningService>(dir.Path() / "service", config);
    local->SignUpAndLogin("anna", "secret");
    // The final 1 limits the fault to one call, so the request made by the later click gets a real
    // answer.
    local->Web().Script().Fault("FetchAccessoryNamesAndDescriptions", "Server", "the catalogue is down", 1);
    // The address is known only once the service runs, and it must be stored before the client is
    // created and connects.
    ASSERT_TRUE(RegSetString(kServerAddressValue, local->Url().c_str()));
    InstallAccessoryHandlers();
    auto client = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory({}));
    // The executor window does not exist as soon as the constructor returns, so the test waits for
    // it before the first call.
    ASSERT_TRUE(PumpUntil([&] { return client->GetExecutorWindow() != nullptr; }));
    ASSERT_EQ(client->Connect(), S_OK);
    ASSERT_EQ(client->Login({"anna", "secret"}), S_OK);

    {
        HostDialog host;
        ASSERT_TRUE(host.CreateIndirect(&kHostTemplate));
        // The boxes and the counter are declared before the container, because its callbacks hold
        // references to them and must not outlive them.
        std::vector<std::string> boxes;
        int pagesOpened = 0;
        CSkinListCtrl container(client.get(), nullptr, "anna");
        // Counts the requests for the page instead of opening one.
        container.SetListSetup([&](CDovivIconListCtrl& list) { list.SetOpenNewToolsPage([&] { ++pagesOpened; }); });
        container.SetMessageBox([&](HWND, const char* text, const char* caption, UINT) {
            boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        });
        ASSERT_EQ(container.CreateChildLists(&host, nullptr, &host, kListRect), S_OK);

        // The failure shows its one box, and every list shows Back and "Get New Tools!".
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 30000));
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 tests for a prefix. The port after the colon is left out, since it
        // belongs to the running service.
        EXPECT_EQ(boxes[0].rfind("ERROR: Error while getting data from 127.0.0.1:", 0), 0u) << boxes[0];
        for (int index = 0; index < 3; ++index) {
            CDovivIconListCtrl* list = container.GetList(index);
            // RowOf is negative for a missing entry: the connecting entry must be gone after the
            // failure, not just moved down.
            EXPECT_LT(list->RowOf("Dezodu Connecting"), 0) << index;
            EXPECT_GE(list->RowOf("Back"), 0) << index;
            EXPECT_GE(list->RowOf("Get New Tools!"), 0) << index;
        }

        // A click on "Get New Tools!" in the accessories' list asks again, and the catalogue comes.
        CDovivIconListCtrl& accessories = *container.GetList(2);
        ClickRow(accessories, accessories.RowOf("Get New Tools!"));
        EXPECT_EQ(pagesOpened, 1);
        // Both conditions are needed: an idle manager alone does not show that the catalogue came,
        // and the row alone does not show that the work has ended.
        ASSERT_TRUE(PumpUntil([&] { return container.GetManager()->IsIdle() && accessories.RowOf("Hat_top_01") >= 0; },
                              30000));
        EXPECT_EQ(accessories.RowOf("Back"), 0);
        // The new tool is placed between the two fixed entries, so "Get New Tools!" moves down to
        // row 2.
        EXPECT_EQ(accessories.RowOf("Hat_top_01"), 1);
        EXPECT_EQ(accessories.RowOf("Get New Tools!"), 2);
        // Still the one box from the first failure, so the second request raised no error.
        EXPECT_EQ(boxes.size(), 1u);
    }
    client->Shutdown();
    client.reset();
    local.reset();
    // The handlers are shared by the whole process, so they are taken out again for the tests that
    // follow.
    SetAccessoryHandlers(nullptr, nullptr);
    CoUninitialize();
}
