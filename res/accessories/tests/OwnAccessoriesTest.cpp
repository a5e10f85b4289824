// Our own accessories end to end: the local service offers the built catalogue, the
// client lists it and downloads accessories into the Didi data folder, and the 3D engine
// draws an installed accessory onto the face.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/dovivtracker/DovivTracker.h"
#include "testing/FacePicture.h"
#include "testing/TempDir.h"
#include "platform/user/tests/TestWindow.h"
#include "service/tests/SoapCaller.h"

using testing_support::PumpUntil;
using testing_support::TestWindow;
using testing_support::VideoFrame;
namespace fs = std::filesystem;

namespace {

// The accessories of res/accessories/index.xml with the kind and key the client derives.
struct Expected {
    std::string sysname, name;
    int kind;
    // In the rows of kind 1 and 6 the key is the part of sysname before the first underscore
    // (Hat_top_01 gives Hat); in the row of kind 2 it is the second part (Stars_eJov_01 gives
    // eJov).
    std::string key;
    // GifFrames answers -1 for a file it rejects, so a bad animation cannot match a count here.
    int gifFrames;
};
// The order is part of the expectation: the list test compares by index and wants the ids 1 to 5
// in this sequence.
const std::vector<Expected> kAccessories = {
    {"Glasses_round_01", "Round glasses", 1, "Glasses", 4},
    {"Hat_top_01", "Top hat", 1, "Hat", 4},
    {"Moustache_curly_01", "Curly moustache", 1, "Moustache", 4},
    {"Stars_eJov_01", "Twinkling stars", 2, "eJov", 4},
    {"Notes_Music_01", "Music notes", 6, "Notes", 4},
};

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string,
// which ReadIcon then rejects by its size.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes from the highest byte down, so 32 00 00 00 becomes 0x32, which is 50. The cast keeps bytes
// from 0x80 up from being sign-extended. The range is the caller's business: at + 3 must lie
// inside bytes.
std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A 50 x 50 24-bit BMP icon, an opaque tile: the share of its pixels that differ from the
// tile's colour (its top-left corner), how many are the key colour, and whether all are grey.
struct IconFacts {
    // Stays false when the file is rejected. The other fields then hold only their defaults,
    // allGrey being true among them, so this one has to be tested first.
    bool valid = false;
    int drawn = 0;
    int keyed = 0;
    bool allGrey = true;
    std::vector<int> grey;  // each pixel's grey level, row by row
};
IconFacts ReadIcon(const fs::path& file) {
    IconFacts facts;
    const std::string bmp = ReadAll(file);
    // 54 header bytes plus 50 rows make 7654: a row's 150 bytes are padded to 152, the next
    // multiple of four. The size is tested first, so the reads at 18, 22 and 28 (width, height,
    // bits per pixel) stay inside the string. A height of 50 rather than -50 also means that the
    // rows are stored bottom-up.
    if (bmp.size() != 54 + 50 * 152 || bmp.compare(0, 2, "BM") != 0 || Le32(bmp, 18) != 50 || Le32(bmp, 22) != 50 ||
        static_cast<unsigned char>(bmp[28]) != 24)
        return facts;
    facts.valid = true;
    const auto* pixels = reinterpret_cast<const unsigned char*>(bmp.data()) + 54;
    // The top row is therefore the last one stored, 49 * 152 = 7448 bytes into the pixels.
    const unsigned char* tile = pixels + 49 * 152;  // rows are bottom-up
    for (int row = 0; row < 50; ++row)
        for (int x = 0; x < 50; ++x) {
            const auto* p = pixels + row * 152 + x * 3;
            if (p[0] != p[1] || p[1] != p[2]) facts.allGrey = false;
            if (p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF) ++facts.keyed;
            // The weights add up to 1000 and the 500 rounds to the nearest level: pure red gives
            // (76245 + 500) / 1000 = 76. A pixel that is already grey keeps its value, so the
            // levels of a colour icon and a grey icon can be compared directly.
            facts.grey.push_back((299 * p[2] + 587 * p[1] + 114 * p[0] + 500) / 1000);
            if (p[0] != tile[0] || p[1] != tile[1] || p[2] != tile[2]) ++facts.drawn;
        }
    return facts;
}

// The number of 50 x 50 frames of a GIF with a transparent colour; -1 when it is not one.
int GifFrames(const fs::path& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return -1;
    // Remains -1 unless the whole file decodes and its canvas is 50 x 50.
    int frames = -1;
    if (DGifSlurp(gif) == GIF_OK && gif->SWidth == 50 && gif->SHeight == 50) {
        frames = gif->ImageCount;
        for (int i = 0; i < gif->ImageCount; ++i) {
            GraphicsControlBlock control;
            // A frame without a graphics control block fails the first call. One bad frame decides
            // the result, because nothing in the loop sets the count back.
            if (DGifSavedExtensionToGCB(gif, i, &control) != GIF_OK || control.TransparentColor == NO_TRANSPARENT_COLOR ||
                control.DelayTime <= 0)
                frames = -1;
        }
    }
    // Reached by rejected files too, so the handle and the decoded frames are released for each
    // file that was opened.
    DGifCloseFile(gif, &error);
    return frames;
}

// Each test gets its own service, a newly registered account and a logged-in client. When an
// ASSERT in SetUp fails, gtest skips the test body but still runs TearDown, which copes with a
// host that was never made.
class OwnAccessoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        service::ServiceConfig config = service::testing::QuickConfig();
        config.catalogueFolder = DEZODU_ACCESSORY_CATALOGUE;
        m_service = std::make_unique<service::testing::RunningService>(m_dir.Path() / "service", config);
        // The address can be asked for only once the service object exists, and it has to be
        // stored before the client connects below.
        ASSERT_TRUE(RegSetString(kServerAddressValue, m_service->Url().c_str()));
        InstallAccessoryHandlers();
        m_host = std::make_unique<CClientHost>(GetDesktopWindow(), CSoapDispatchDriver::Factory({}));
        ASSERT_TRUE(PumpUntil([this] { return m_host->GetExecutorWindow() != nullptr; }));
        ASSERT_EQ(m_host->Connect(), S_OK);
        RegistrationInfo form;
        form.texts = {"anna", "secret", "Anna", "Berg", "anna@example.org", "", "", "", "", "", "", "", ""};
        // Starts at a value other than 0, so an answer that is never written fails the check.
        std::int32_t answer = -1;
        ASSERT_EQ(m_host->Register(form, &answer), S_OK);
        ASSERT_EQ(answer, 0);
        ASSERT_EQ(m_host->Login({"anna", "secret"}), S_OK);
        char folder[MAX_PATH] = {};
        ASSERT_EQ(GetDidiFolder(folder), S_OK);
        m_didi = folder;
    }
    void TearDown() override {
        // The host goes first, so the handlers are not taken away while it still exists.
        m_host.reset();
        SetAccessoryHandlers(nullptr, nullptr);
    }

    // The catalogue as the client reads it.
    std::vector<CListItem> List() {
        // Turns the asynchronous request into a plain call. The window's handler writes into these
        // locals by reference, so they are declared before the window and outlive it.
        std::vector<CListItem> list;
        // A start value that is not S_OK, so a notification that never arrives cannot pass for
        // success.
        HRESULT result = E_PENDING;
        bool done = false;
        TestWindow window([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message != WM_CLIENT_DONE) return DefWindowProcW(hwnd, message, wParam, lParam);
            const auto* note = reinterpret_cast<const CommandNotification*>(wParam);
            result = note->result;
            // The list is copied while the message is being handled, so nothing here depends on
            // how long the sender keeps it.
            if (note->data) list = *static_cast<std::vector<CListItem>*>(note->data);
            done = true;
            return 0;
        });
        // EXPECT rather than ASSERT, because a gtest ASSERT needs a function that returns void. On
        // failure the caller gets an empty list and stops at its size check.
        EXPECT_EQ(m_host->GetAccessoriesAsync(m_didi, NotifyTarget{window.Get(), 1}), S_OK);
        EXPECT_TRUE(PumpUntil([&] { return done; }));
        EXPECT_EQ(result, S_OK);
        return list;
    }

    // Declared first and so destroyed last, after the service whose folder lies below its path.
    testing_support::TempDir m_dir;
    std::unique_ptr<service::testing::RunningService> m_service;
    std::unique_ptr<CClientHost> m_host;
    std::string m_didi;
};

}  // namespace

TEST_F(OwnAccessoriesTest, TheServiceListsOurAccessories) {
    const std::vector<CListItem> list = List();
    // Guards the indexing of kAccessories in the loop.
    ASSERT_EQ(list.size(), kAccessories.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(kAccessories[i].sysname);
        EXPECT_EQ(list[i].sysname, kAccessories[i].sysname);
        EXPECT_EQ(list[i].name, kAccessories[i].name);
        EXPECT_EQ(list[i].kind, kAccessories[i].kind);
        EXPECT_EQ(list[i].key, kAccessories[i].key);
        EXPECT_EQ(list[i].folder, m_didi);
        EXPECT_FALSE(list[i].description.empty());
        EXPECT_EQ(list[i].id, static_cast<int>(i) + 1);
    }
}

TEST_F(OwnAccessoriesTest, EveryAccessoryInstallsWithItsIconsAndLoadsIntoTheEngine) {
    for (const Expected& e : kAccessories) {
        SCOPED_TRACE(e.sysname);
        CListItem item;
        ASSERT_EQ(m_host->DownloadAccessory(m_didi, e.sysname, &item), S_OK);
        EXPECT_EQ(item.sysname, e.sysname);
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.name, e.name);
        EXPECT_EQ(item.colorIcon, e.sysname + "_Color50.bmp");
        EXPECT_EQ(item.grayIcon, e.sysname + "_Gray50.bmp");
        EXPECT_EQ(item.animatedIcon, e.sysname + "_Color50.gif");

        const fs::path installed = fs::path(m_didi) / e.sysname;
        ASSERT_TRUE(fs::is_directory(installed));
        EXPECT_TRUE(fs::is_regular_file(installed / "accessory.txt"));
        const IconFacts color = ReadIcon(installed / item.colorIcon);
        const IconFacts gray = ReadIcon(installed / item.grayIcon);
        // Needed before the checks below: a rejected icon would still report allGrey as true and
        // no key pixels.
        ASSERT_TRUE(color.valid);
        ASSERT_TRUE(gray.valid);
        // 200 of the icon's 2500 pixels.
        EXPECT_GT(color.drawn, 200);  // a picture on its tile, not an empty square
        EXPECT_EQ(color.keyed, 0);    // nothing left for the list to cut out
        EXPECT_FALSE(color.allGrey);
        EXPECT_TRUE(gray.allGrey);
        // An exact match of all levels, so the grey icon has to be made with the weights and
        // rounding that ReadIcon uses.
        EXPECT_EQ(gray.grey, color.grey) << "the grey icon is the colour icon in grey";
        EXPECT_EQ(GifFrames(installed / item.animatedIcon), e.gifFrames);

        // The installed tool as the tool lists show it.
        CComPtr<CJovItem> tool = MakeComObject<CStandardJov>(item);
        EXPECT_EQ(tool->GetType(), e.kind);
        EXPECT_EQ(tool->GetCaption(), e.name);
        EXPECT_TRUE(fs::equivalent(tool->GetIconPath(), installed / item.colorIcon));

        AccessoryParams params{};
        params.flags = AccessoryParams::kFlagsStarted;
        // Joined without a separator, so the folder from GetDidiFolder has to end with one. The
        // drawing test below joins folder and sysname the same way.
        const std::string path = m_didi + e.sysname;
        EXPECT_EQ(Doviv3DengineAddParametrizedAccessory(path.c_str(), &params), 0) << Doviv3DengineGetLastError();
        if (e.kind == 2) {
            EXPECT_EQ(Doviv3DengineAnimateAccessory(e.sysname.c_str()), 0);  // the animation starts
        }
        // Removal goes by sysname, not by the path used for adding, and leaves the engine without
        // this accessory before the next one is added.
        EXPECT_EQ(Doviv3DengineRemoveAccessory(e.sysname.c_str()), 0);
    }
}

TEST_F(OwnAccessoriesTest, ADownloadedMoustacheIsDrawnUnderTheNose) {
    CListItem item;
    ASSERT_EQ(m_host->DownloadAccessory(m_didi, "Moustache_curly_01", &item), S_OK);

    // The face as the tracker finds it in the fixture photograph.
    const VideoFrame topDown = VideoFrame::LoadPng(testing_support::FacePicturePath());
    VideoFrame input = topDown.Flipped();  // frames are bottom-up
    VideoFrame output(input.Width(), input.Height());
    ASSERT_TRUE(doviv_InitializeFaceTracker());
    ASSERT_TRUE(doviv_StartFaceTracking());
    // The tracker gets a top-down copy while the engine gets the flipped picture, so positions in
    // the pose count rows from the top and have to be turned over when output pixels are read.
    VideoFrame tracked = topDown;
    ImageDescriptor frame = tracked.Descriptor();
    ASSERT_TRUE(doviv_TrackFace(&frame));
    FaceData face{};
    ASSERT_TRUE(doviv_GetTransformation(face.transformation));
    doviv_GetFocalLength(&face.focalLength[0], &face.focalLength[1]);
    face.flags = FaceData::kFlagsFaceFound;
    DovivTransformation pose;
    // The same bytes seen as a structure, so that the pose can be read by index below; copying
    // avoids a cast between unrelated types.
    std::memcpy(&pose, face.transformation, sizeof pose);

    ImageDescriptor init = input.Descriptor();
    // The first call describes the frame without handing over pixels. It comes before the
    // accessory is added and before anything is rendered.
    init.data = nullptr;
    FaceData initFace{};
    initFace.flags = FaceData::kFlagsInit;
    ASSERT_EQ(Doviv3DengineInit(&init, 0, &initFace), 0);
    AccessoryParams params{};
    params.flags = AccessoryParams::kFlagsStarted;
    const std::string path = item.folder + item.sysname;
    ASSERT_EQ(Doviv3DengineAddParametrizedAccessory(path.c_str(), &params), 0) << Doviv3DengineGetLastError();
    ImageDescriptor in = input.Descriptor(), out = output.Descriptor();
    int result = 5;
    ASSERT_EQ(Doviv3DengineRender(&in, &out, &face, nullptr, nullptr, &result), 0);

    // Its centre hangs 0.1 face widths above the mouth (0.28 below the face's centre).
    const int x = static_cast<int>(pose.pose[3]);
    // pose[3] and pose[7] serve as the face's centre and pose[0] as its width; 0.28 - 0.1 gives
    // the 0.18. With a centre at row 120 and a width of 100 the row is 138 from the top, which in
    // a 240-row bottom-up frame is row 239 - 138 = 101.
    const int y = static_cast<int>(pose.pose[7] + 0.18f * pose.pose[0]);
    const std::uint8_t* drawn = output.Pixel(x, output.Height() - 1 - y);  // blue, green, red
    EXPECT_NEAR(drawn[2], 0x4a, 8);
    EXPECT_NEAR(drawn[1], 0x2a, 8);
    EXPECT_NEAR(drawn[0], 0x10, 8);
    // The colour alone could come from the photograph, so the pixel must also differ from the
    // camera's.
    const std::uint8_t* camera = input.Pixel(x, input.Height() - 1 - y);
    EXPECT_NE(std::memcmp(drawn, camera, 3), 0);
    // The forehead and the corners stay the camera's picture.
    const int foreheadY = static_cast<int>(pose.pose[7] - 0.42f * pose.pose[0]);
    for (auto [px, py] : {std::pair{x, foreheadY}, std::pair{0, 0}, std::pair{input.Width() - 1, input.Height() - 1}})
        EXPECT_EQ(std::memcmp(output.Pixel(px, output.Height() - 1 - py), input.Pixel(px, input.Height() - 1 - py), 3), 0)
            << px << "," << py;
    // Closed in the reverse order of the set-up: the engine, then tracking, then the tracker.
    Doviv3DengineClose();
    doviv_StopFaceTracking();
    doviv_DestroyFaceTracker();
}
