// The tool manager against the local web service (our own accessories as its catalogue)
// with the real client and the real 3D engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "jovixserv/engine/tools/tests/ManagerTestSupport.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/dovivtracker/DovivTransformation.h"
#include "platform/com/Apartment.h"
#include "platform/user/tests/TestWindow.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class JovManagerServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
    void TearDown() override {
        manager.Release();
        host.reset();
        service.reset();
        SetAccessoryHandlers(nullptr, nullptr);
        CoUninitialize();
    }

    // The service with the given accessories of our own catalogue, and a signed-in client.
    void Start(const std::vector<std::string>& accessories, bool several = false) {
        service::ServiceConfig config = service::testing::QuickConfig();
        config.catalogueFolder = Catalogue();
        config.virtualAccessory = several;
        Offer(accessories);
        service = std::make_unique<service::testing::RunningService>(dir.Path() / "service", config);
        ASSERT_TRUE(RegSetString(kServerAddressValue, (service->Url() + "/").c_str()));
        InstallAccessoryHandlers();
        host = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory({}));
        ASSERT_TRUE(PumpUntil([this] { return host->GetExecutorWindow() != nullptr; }));
        ASSERT_EQ(host->Connect(), S_OK);
        RegistrationInfo form;
        form.texts = {"anna", "secret", "Anna", "Berg", "anna@example.org", "", "", "", "", "", "", "", ""};
        std::int32_t answer = -1;
        ASSERT_EQ(host->Register(form, &answer), S_OK);
        ASSERT_EQ(host->Login({"anna", "secret"}), S_OK);
    }
    fs::path Catalogue() const { return dir.Path() / "catalogue"; }
    // Offers these accessories (their built archives) from now on.
    void Offer(const std::vector<std::string>& accessories) {
        fs::create_directories(Catalogue());
        std::string index = "<accessories>";
        int id = 1;
        for (const auto& name : accessories) {
            fs::copy_file(fs::path(DEZODU_ACCESSORY_CATALOGUE) / (name + ".zip"), Catalogue() / (name + ".zip"),
                          fs::copy_options::overwrite_existing);
            index += "<accessory id=\"" + std::to_string(id++) + "\" sysname=\"" + name + "\" name=\"" + name +
                     " shown\" description=\"d\" score=\"3\" type=\"0\" is_basic=\"false\" cml_hash=\"\" votes=\"1\" "
                     "interactivity_level=\"0\"/>";
        }
        index += "</accessories>";
        std::ofstream(Catalogue() / "index.xml") << index;
    }
    void MakeManager() {
        manager = MakeComObject<CJovManager>(host.get(), nullptr, "anna");
        manager->SetMessageBox([this](HWND, const char* text, UINT) {
            questions.push_back(text);
            return answer;
        });
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        CComPtr<CJovItem> item;
        for (unsigned i = 0; SUCCEEDED(manager->GetItemAt(i, &item)); ++i, item.Release())
            names.push_back(item->GetName() + (item->GetType() == JOV_DOWNLOADING ? " (downloading)" : ""));
        return names;
    }
    // Every worker ended and no download is waiting.
    bool Settled() {
        if (!manager->IsIdle() || !list.Saw("added Get New Tools!")) return false;
        for (const auto& name : Names())
            if (name.ends_with("(downloading)")) return false;
        return true;
    }
    CComPtr<CJovItem> Item(const char* name) {
        CComPtr<CJovItem> item;
        EXPECT_EQ(manager->GetItemByName(name, &item), S_OK) << name;
        return item;
    }

    TempDir dir;
    std::unique_ptr<service::testing::RunningService> service;
    std::unique_ptr<CClientHost> host;
    RecordingList list;
    std::vector<std::string> questions;
    int answer = IDYES;
    CComPtr<CJovManager> manager;
};

}  // namespace

TEST_F(JovManagerServiceTest, TheCatalogueListsInstalledToolsThenDownloadsTheRest) {
    Start({"Glasses_round_01", "Hat_top_01", "Stars_eJov_01"});
    Install("Hat_top_01");
    Install("Old_gone_01");  // installed, but no longer offered: not shown
    MakeManager();
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000)) << ::testing::PrintToString(Names());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Back", "Hat_top_01", "Glasses_round_01", "Stars_eJov_01",
                                                 "Get New Tools!"}));
    EXPECT_TRUE(list.Saw("clear"));
    EXPECT_TRUE(list.Saw("replaced Glasses_round_01 0>1"));
    EXPECT_TRUE(list.Saw("replaced Stars_eJov_01 0>2"));
    EXPECT_TRUE(Installed("Glasses_round_01"));
    EXPECT_TRUE(fs::exists(fs::path(Didi()) / "Glasses_round_01" / "Glasses_round_01_Color50.bmp"));
    EXPECT_EQ(manager->GetPerTypeLimit(), 1);

    // A downloaded accessory goes on the face in the real 3D engine.
    auto glasses = Item("Glasses_round_01");
    ASSERT_EQ(manager->Activate(glasses), S_OK);
    EXPECT_TRUE(glasses->IsActive());
    EXPECT_TRUE(list.Saw("activated Glasses_round_01"));
    ASSERT_EQ(manager->Activate(glasses), S_OK);
    EXPECT_FALSE(glasses->IsActive());
}

TEST_F(JovManagerServiceTest, ARefreshRemovesWhatLeftAndDownloadsWhatCame) {
    Start({"Glasses_round_01", "Hat_top_01"});
    MakeManager();
    FakeEngine engine;
    manager->SetEngineCalls(engine.Calls());
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000));
    ASSERT_EQ(manager->Activate(Item("Glasses_round_01")), S_OK);

    Offer({"Hat_top_01", "Moustache_curly_01"});
    ASSERT_EQ(manager->Refresh(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled() && list.Saw("replaced Moustache_curly_01 0>1"); }, 30000))
        << ::testing::PrintToString(Names());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Back", "Hat_top_01", "Get New Tools!", "Moustache_curly_01"}));
    EXPECT_TRUE(list.Saw("removed Glasses_round_01"));
    EXPECT_TRUE(engine.on.empty());  // the tool that left was taken off first
}

TEST_F(JovManagerServiceTest, WithTheRightToSeveralThreeOfATypeStayOn) {
    Start({}, true);
    MakeManager();
    FakeEngine engine;
    manager->SetEngineCalls(engine.Calls());
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000));
    EXPECT_EQ(manager->GetPerTypeLimit(), 3);

    std::vector<CComPtr<CJovItem>> items;
    for (const char* name : {"A_x_1", "B_x_1", "C_x_1", "D_x_1", "A_y_2"}) {
        items.emplace_back(MakeComObject<CStandardJov>(Record(name)));
        ASSERT_EQ(manager->AddItem(items.back()), S_OK);
    }
    for (int i = 0; i < 3; ++i) ASSERT_EQ(manager->Activate(items[i]), S_OK);
    EXPECT_EQ(engine.on, (std::set<std::string>{"A_x_1", "B_x_1", "C_x_1"}));
    // A fourth stops the one of the three that stands last in the list.
    ASSERT_EQ(manager->Activate(items[3]), S_OK);
    EXPECT_EQ(engine.on, (std::set<std::string>{"A_x_1", "B_x_1", "D_x_1"}));
    // The same key replaces, whatever the limit.
    ASSERT_EQ(manager->Activate(items[4]), S_OK);
    EXPECT_EQ(engine.on, (std::set<std::string>{"B_x_1", "D_x_1", "A_y_2"}));
}

TEST_F(JovManagerServiceTest, ThePeersToolIsDownloadedOnlyAfterTheUsersYes) {
    Start({"Hat_top_01"});
    MakeManager();
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000));
    Offer({"Hat_top_01", "Moustache_curly_01"});

    answer = IDNO;
    EXPECT_EQ(manager->OnStartTool("Moustache_curly_01", 0), 0);
    EXPECT_EQ(questions, std::vector<std::string>{"Do you want to download and run the tool Moustache_curly_01?"});
    EXPECT_FALSE(Installed("Moustache_curly_01"));

    answer = IDYES;
    EXPECT_EQ(manager->OnStartTool("Nothing_here_01", 0), 0);  // the download fails
    EXPECT_FALSE(Installed("Nothing_here_01"));
    CComPtr<CJovItem> none;
    EXPECT_EQ(manager->GetItemByName("Nothing_here_01", &none), E_INVALIDARG);

    questions.clear();
    EXPECT_EQ(manager->OnStartTool("../Moustache_curly_01", 0), 0);  // never asked
    EXPECT_TRUE(questions.empty());

    EXPECT_EQ(manager->OnStartTool("Moustache_curly_01", 0), 1);
    EXPECT_TRUE(Installed("Moustache_curly_01"));
    EXPECT_TRUE(Item("Moustache_curly_01")->IsActive());
}

TEST_F(JovManagerServiceTest, AFailedFirstCatalogueLeavesUsableListsAndALaterRequestBringsIt) {
    Start({"Hat_top_01"});
    Install("Hat_top_01");
    service->Web().Script().Fault("FetchAccessoryNamesAndDescriptions", "Server", "the catalogue is down", 2);
    MakeManager();
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return list.Saw("error"); }, 30000));
    // The connecting entry gave way to Back and "Get New Tools!".
    EXPECT_EQ(Names(), (std::vector<std::string>{"Back", "Get New Tools!"}));
    EXPECT_TRUE(list.Saw("clear"));

    // The next refresh asks for the first catalogue again (a second refresh waits for that answer);
    // it fails once more and the lists stay as they are.
    list.events.clear();
    ASSERT_EQ(manager->Refresh(), S_OK);
    EXPECT_EQ(manager->Refresh(), S_FALSE);
    ASSERT_TRUE(PumpUntil([&] { return list.Saw("error"); }, 30000));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Back", "Get New Tools!"}));
    EXPECT_FALSE(list.Saw("clear"));

    // A click on "Get New Tools!" asks again at once, and the catalogue is listed.
    list.events.clear();
    ASSERT_EQ(manager->Activate(Item("Get New Tools!")), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000)) << ::testing::PrintToString(Names());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Back", "Hat_top_01", "Get New Tools!"}));
    EXPECT_FALSE(list.Saw("error"));
    // Listed now: a refresh is a refresh again.
    ASSERT_EQ(manager->Refresh(), S_OK);
    EXPECT_EQ(manager->Refresh(), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return manager->IsIdle(); }, 30000));
}

namespace {

// A grey 160 x 120 frame with a face of 60 pixels' width in its middle, rendered by the real
// 3D engine: how many pixels the accessories on it changed.
int DrawnPixels() {
    constexpr int kWidth = 160, kHeight = 120;
    std::vector<std::uint8_t> input(kWidth * kHeight * 3, 0x80), output(input.size(), 0);
    ImageDescriptor in{};
    in.width = kWidth;
    in.height = kHeight;
    in.stride = kWidth * 3;
    in.data = input.data();
    ImageDescriptor out = in;
    out.data = output.data();
    DovivTransformation pose{};
    pose.pose[0] = 60;
    pose.pose[3] = 80;
    pose.pose[7] = 70;
    pose.flags = DovivTransformation::kFaceValid | DovivTransformation::kFoundNow;
    FaceData face{};
    face.flags = FaceData::kFlagsFaceFound;
    std::memcpy(face.transformation, &pose, sizeof pose);
    int result = 0;
    if (Doviv3DengineRender(&in, &out, &face, nullptr, nullptr, &result) != 0) return -1;
    int drawn = 0;
    for (std::size_t i = 0; i < input.size(); ++i) drawn += input[i] != output[i];
    return drawn;
}

}  // namespace

// Every accessory of our own catalogue (res/accessories) as a user meets it: clicked on,
// drawn, double-clicked (its animation where it has one), clicked off. An animation is never
// on: a click plays it once, and it is drawn while it plays.
TEST_F(JovManagerServiceTest, EveryAccessoryOfOurOwnGoesOnAnimatesAndComesOff) {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(DEZODU_ACCESSORY_CATALOGUE))
        if (entry.path().extension() == ".zip") all.push_back(entry.path().stem().string());
    ASSERT_EQ(all.size(), 5u);
    Start(all);
    MakeManager();
    ASSERT_EQ(manager->Init(nullptr, nullptr, &list), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }, 30000)) << ::testing::PrintToString(Names());
    ASSERT_EQ(DrawnPixels(), 0);

    for (const std::string& name : all) {
        SCOPED_TRACE(name);
        CComPtr<CJovItem> item = Item(name.c_str());
        ASSERT_TRUE(item);
        Doviv3DengineGetLastError();
        if (item->GetType() == JOV_ANIMATION) {
            ASSERT_EQ(manager->Activate(item), S_OK) << Doviv3DengineGetLastError();
            EXPECT_FALSE(item->IsActive());
            EXPECT_GT(DrawnPixels(), 100) << "plays";
            ASSERT_EQ(manager->Animate(item), S_OK) << "again, by a double click";
            // Once played it is gone from the face (a guard of a minute, not a speed check).
            EXPECT_TRUE(PumpUntil([] { return DrawnPixels() == 0; }, 60000));
            continue;
        }
        ASSERT_EQ(manager->Activate(item), S_OK) << Doviv3DengineGetLastError();
        EXPECT_TRUE(item->IsActive());
        EXPECT_GT(DrawnPixels(), 100) << "on the face";
        EXPECT_EQ(manager->Animate(item), S_OK) << Doviv3DengineGetLastError();
        EXPECT_GT(DrawnPixels(), 100) << "still on after its animation";
        ASSERT_EQ(manager->Activate(item), S_OK) << "off again";
        EXPECT_FALSE(item->IsActive());
        EXPECT_EQ(DrawnPixels(), 0);
    }
}
