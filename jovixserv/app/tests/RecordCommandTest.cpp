// The Record button's command and the recording dialog, driven through the dialog's
// controls, with a fake capture engine that records the calls it gets.
#include <map>
#include <optional>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DovivCaptureDlg.h"
#include "jovixserv/app/RecordCommand.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "platform/com/BstrText.h"
#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IDispatchImpl.h"
#include "platform/com/SafeArray.h"
#include "platform/registry/Registry.h"

using namespace app_testing;

namespace {

// Only Stop is listed, under id 2, for the IDispatchImpl base of FakeEngine. Start,
// GetAudioDevices and GetFailure have no entry, so a test that wants to reach one of them by name
// has to add it here.
inline constexpr DispMember<ICaptureEngine> kFakeMembers[] = {DispMethod<&ICaptureEngine::Stop>(L"Stop", 2)};

// Holds the arguments of one Start call as UTF-8 copies, so a test can compare them with narrow
// literals after the caller has freed its BSTRs.
struct StartCall {
    LONG mode;
    LONG flags;
    std::string application, device, path;
};

// Answers GetAudioDevices with `devices` (or with `answer` when set), records Start and
// Stop, and fails them with an error description when told to.
class FakeEngine final
    : public ComObject<ComInterface<IDispatchImpl<ICaptureEngine, kFakeMembers>, IID_ICaptureEngine, IID_IDispatch>> {
public:
    // Records the call before deciding the result, so a start that fails still shows up in
    // `starts`; the failed-start test counts on finding one entry there.
    HRESULT STDMETHODCALLTYPE Start(LONG mode, LONG flags, BSTR application, BSTR device, BSTR path) override {
        starts.push_back({mode, flags, platform::BstrToUtf8(application), platform::BstrToUtf8(device),
                          platform::BstrToUtf8(path)});
        return Answer(startFails);
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++stops;
        return Answer(stopFails);
    }
    HRESULT STDMETHODCALLTYPE GetAudioDevices(VARIANT* out) override {
        ++deviceQueries;
        // VariantInit overwrites whatever the caller's VARIANT held without freeing it, as fits an
        // out parameter.
        VariantInit(out);
        // The odd answer still returns S_OK, so the HRESULT gives nothing away and the caller has
        // to look at the VARIANT's type to refuse it.
        if (answer) {
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocString(L"not an array");
            return S_OK;
        }
        // With no devices this makes a vector of length 0, so the caller gets an array without
        // elements and not an empty VARIANT.
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(devices.size()));
        for (LONG i = 0; i < static_cast<LONG>(devices.size()); ++i) {
            const std::wstring wide = platform::Utf8ToWide(devices[static_cast<size_t>(i)]);
            BSTR name = SysAllocString(wide.c_str());
            // SafeArrayPutElement stores its own copy of a BSTR, which is why the local one is
            // freed right after; without that, each device name would leak.
            SafeArrayPutElement(array, &i, name);
            SysFreeString(name);
        }
        out->vt = VT_ARRAY | VT_BSTR;
        // The array now belongs to the caller, who releases it by clearing the VARIANT; destroying
        // it here would leave a dangling pointer.
        out->parray = array;
        return S_OK;
    }

    // S_FALSE with a null description means there is nothing to report. S_OK hands over a BSTR
    // that the caller must free.
    HRESULT STDMETHODCALLTYPE GetFailure(BSTR* description) override {
        ++failureQueries;
        *description = nullptr;
        if (failure.empty()) return S_FALSE;
        *description = SysAllocString(platform::Utf8ToWide(failure).c_str());
        failure.clear();  // said once: the recording has ended
        return S_OK;
    }

    std::vector<std::string> devices;
    bool answer = false;  // a VARIANT that holds no array
    std::string startFails, stopFails;  // descriptions; empty: succeed
    std::vector<StartCall> starts;
    int stops = 0;
    int deviceQueries = 0;
    std::string failure;  // the recording's own failure, to report once
    // Counts the S_FALSE answers too, so a test can tell "asked, and nothing was wrong" from
    // "never asked".
    int failureQueries = 0;

private:
    // Turns a description into a COM failure: the text goes into the calling thread's error object
    // and E_FAIL is returned. The caller must fetch it on the same thread before another call
    // replaces it. The method is static, so `failure` is the parameter here and not the member of
    // that name.
    static HRESULT Answer(const std::string& failure) {
        if (failure.empty()) return S_OK;
        CComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(&create);
        std::wstring text = platform::Utf8ToWide(failure);
        create->SetDescription(text.data());
        CComPtr<IErrorInfo> info;
        // SetErrorInfo takes an IErrorInfo, while CreateErrorInfo hands out the ICreateErrorInfo
        // side of the same object, hence the query.
        create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
        return E_FAIL;
    }
};

using CaptureDialog = Scripted<CDovivCaptureDlg>;

// The recording dialog whose file chooser answers `chosen` without a window.
class ChoosingDlg : public CDovivCaptureDlg {
public:
    ChoosingDlg(std::vector<std::string> devices, CWnd* parent) : CDovivCaptureDlg(std::move(devices), parent) {}
    std::string chosen;

protected:
    // An empty `chosen` plays a cancelled chooser. `path` is overwritten with the empty text even
    // then, so the caller must go by the returned bool.
    bool ChooseFile(std::string& path) override {
        path = chosen;
        return !path.empty();
    }
};

// CB_GETCURSEL yields CB_ERR, which is -1, when no entry is selected; the test without devices
// expects just that.
int Selected(CaptureDialog& d) {
    return static_cast<int>(::SendMessageW(d.Item(IDC_CAPTURE_DEVICE), CB_GETCURSEL, 0, 0));
}
int Entries(CaptureDialog& d) {
    return static_cast<int>(::SendMessageW(d.Item(IDC_CAPTURE_DEVICE), CB_GETCOUNT, 0, 0));
}

class RecordCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless display has to be selected before a test creates its first dialog.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        InitCommonControls();
        SetAppMessageBox([this](HWND, const char* text, const char* caption, UINT type) {
            // Null becomes an empty string first, because building a std::string from a null
            // pointer is undefined.
            boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
            return IDOK;
        });
        engine = MakeComObject<FakeEngine>();
    }
    // The handler set in SetUp captures this fixture, which is destroyed after each test; left
    // installed, it would write into a dead `boxes`.
    void TearDown() override { SetAppMessageBox({}); }

    // A command whose dialog runs the steps; the dialog's result is kept.
    CRecordCommand Command(std::vector<CaptureDialog::Step> steps) {
        // `pressed` stands for the button: the command reads it to choose between starting and
        // stopping, and sets it afterwards. A test can therefore set it to true to act as if a
        // recording were running. The lambdas hold `this`, so the command must not outlive the
        // fixture, while `steps` is copied.
        CRecordCommand command(nullptr, {[this] { return pressed; }, [this](bool on) { pressed = on; }},
                               [this, steps](const std::vector<std::string>& names, CRecordCommand::Choice& choice) {
                                   CaptureDialog dialog(steps, names, nullptr);
                                   dialogResult = dialog.DoModal();
                                   // Fails the test when the dialog closed before the script had
                                   // run to its end.
                                   EXPECT_EQ(dialog.Left(), 0u);
                                   if (dialogResult != IDOK) return false;
                                   choice = {dialog.IsMp3(), dialog.GetPath(), dialog.GetAudioDevice()};
                                   return true;
                               });
        command.SetEngine(engine);
        return command;
    }
    static void Store(const std::map<std::string, std::string>& values) {
        // A failing ASSERT leaves only this helper, not the test that called it, so the test goes
        // on with values missing but is still marked as failed.
        for (const auto& [name, value] : values) ASSERT_TRUE(RegSetString(name.c_str(), value.c_str()));
    }
    static std::string Stored(const char* name) { return RegGetString(name); }

    CComPtr<FakeEngine> engine;
    std::vector<Box> boxes;
    bool pressed = false;
    // Stays 0 until a dialog has run, which is how a test sees that none was opened.
    INT_PTR dialogResult = 0;
};

}  // namespace

TEST_F(RecordCommandTest, NoAudioDevicesStartsWithTheEmptyName) {
    // No format is stored here, so the check for AVI below also covers the default. The "ä" shows
    // whether the path survives the way from UTF-8 to a BSTR and back.
    Store({{kCaptureAviPathValue, "/records/ä.avi"}});
    CRecordCommand command = Command({[](CaptureDialog& d) {
        EXPECT_EQ(Entries(d), 0);
        EXPECT_EQ(Selected(d), -1);
        EXPECT_TRUE(d.Checked(IDC_CAPTURE_AVI));
        EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/records/ä.avi");
        d.Click(IDOK);
    }});
    command.OnRecord();
    ASSERT_EQ(dialogResult, IDOK);
    ASSERT_EQ(engine->starts.size(), 1u);
    const StartCall& call = engine->starts[0];
    // AVI goes out as mode 1 with flags 0; the MP3 cases in the next test expect 3 and 21.
    EXPECT_EQ(call.mode, 1);
    EXPECT_EQ(call.flags, 0);
    EXPECT_EQ(call.application, "Dezodu");
    EXPECT_EQ(call.device, "");
    EXPECT_EQ(call.path, "/records/ä.avi");
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Stored(kCaptureSourceValue), "AVI");
    EXPECT_EQ(Stored(kCaptureAudioDeviceValue), "");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecordCommandTest, PreselectsTheStoredDeviceOrTheFirstWhenItIsGone) {
    // Each row gives the stored name, the list index expected to be selected and the name passed
    // to Start. "hw:CARD=Mic" is found at index 1; "hw:CARD=Gone" is not in the list, so index 0
    // is taken, whose entry is the device named "null".
    const struct {
        std::string stored;
        int selected;
        std::string started;
    } cases[] = {
        {"hw:CARD=Mic", 1, "hw:CARD=Mic"},
        {"hw:CARD=Gone", 0, "null"},
        {"HW:CARD=MIC", 0, "null"},  // names match exactly
        {"", 0, "null"},
    };
    engine->devices = {"null", "hw:CARD=Mic", "plughw:CARD=Mic"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store({{kCaptureAudioDeviceValue, c.stored}, {kCaptureSourceValue, "MP3"}, {kCaptureMp3PathValue, "/r.mp3"}});
        // The previous case left the button pressed, and a click would then stop instead of start.
        // Clearing `starts` makes entry 0 belong to this case.
        pressed = false;
        engine->starts.clear();
        CRecordCommand command = Command({[&](CaptureDialog& d) {
            EXPECT_EQ(Entries(d), 3);
            EXPECT_EQ(Selected(d), c.selected);
            EXPECT_TRUE(d.Checked(IDC_CAPTURE_MP3));
            d.Click(IDOK);
        }});
        command.OnRecord();
        ASSERT_EQ(engine->starts.size(), 1u);
        EXPECT_EQ(engine->starts[0].device, c.started);
        EXPECT_EQ(engine->starts[0].mode, 3);
        EXPECT_EQ(engine->starts[0].flags, 21);
        // The device actually used is stored, so after a fallback "null" replaces the name that
        // was gone.
        EXPECT_EQ(Stored(kCaptureAudioDeviceValue), c.started);
    }
}

TEST_F(RecordCommandTest, SwitchingToAFormatWithoutPathEmptiesTheEditAndStartAsksForOne) {
    Store({{kCaptureSourceValue, "AVI"}, {kCaptureAviPathValue, "/r.avi"}});
    CRecordCommand command = Command({
        [](CaptureDialog& d) {
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/r.avi");
            d.Click(IDC_CAPTURE_MP3);
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "");
            EXPECT_TRUE(d.IsMp3());
            d.Click(IDOK);
        },
        [this](CaptureDialog& d) {
            // The second step runs in the same dialog: OK with an empty path showed the message
            // and left the window open.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Please specify output filepath");
            EXPECT_EQ(boxes[0].caption, "Dezodu");
            EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
            // Going back to AVI brings its path up again, so emptying the edit for MP3 did not
            // lose it.
            d.Click(IDC_CAPTURE_AVI);
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/r.avi");
            d.Click(IDC_CAPTURE_MP3);
            d.Click(IDCANCEL);
        },
    });
    command.OnRecord();
    EXPECT_EQ(dialogResult, IDCANCEL);
    // Cancel: nothing stored, the engine not started, the button not pressed.
    EXPECT_EQ(Stored(kCaptureSourceValue), "AVI");
    EXPECT_EQ(Stored(kCaptureMp3PathValue), "");
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_EQ(engine->stops, 0);
    EXPECT_FALSE(pressed);
}

TEST_F(RecordCommandTest, CancelStoresNothingAndCallsNothing) {
    engine->devices = {"null", "hw:CARD=Mic"};
    Store({{kCaptureSourceValue, "AVI"}, {kCaptureAviPathValue, "/a.avi"}, {kCaptureMp3PathValue, "/m.mp3"},
           {kCaptureAudioDeviceValue, "null"}});
    CRecordCommand command = Command({[](CaptureDialog& d) {
        // Format and device are both changed before Cancel, so the old values found afterwards
        // show that neither is written while the dialog is open.
        d.Click(IDC_CAPTURE_MP3);
        ::SendMessageW(d.Item(IDC_CAPTURE_DEVICE), CB_SETCURSEL, 1, 0);
        d.Click(IDCANCEL);
    }});
    command.OnRecord();
    EXPECT_EQ(dialogResult, IDCANCEL);
    EXPECT_EQ(Stored(kCaptureSourceValue), "AVI");
    EXPECT_EQ(Stored(kCaptureAudioDeviceValue), "null");
    EXPECT_TRUE(engine->starts.empty());
    EXPECT_EQ(engine->stops, 0);
    // The devices are asked for once, to fill the dialog, even though it is then cancelled.
    EXPECT_EQ(engine->deviceQueries, 1);
    EXPECT_FALSE(pressed);
}

TEST_F(RecordCommandTest, EachFormatKeepsItsOwnPath) {
    Store({{kCaptureSourceValue, "MP3"}, {kCaptureAviPathValue, "/old.avi"}, {kCaptureMp3PathValue, "/old.mp3"}});
    // The dialog runs here without a command or an engine, so the values found in the registry
    // afterwards were written by the dialog itself on OK.
    Scripted<ChoosingDlg> dialog(
        {[](Scripted<ChoosingDlg>& d) {
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/old.mp3");
            d.chosen = "/new dir/new.mp3";
            d.Click(IDC_CAPTURE_CHOOSE);
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/new dir/new.mp3");
            d.Click(IDC_CAPTURE_AVI);
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/old.avi");
            d.chosen.clear();  // the chooser cancelled: nothing changes
            d.Click(IDC_CAPTURE_CHOOSE);
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/old.avi");
            d.Click(IDC_CAPTURE_MP3);
            // The path chosen for MP3 was not stored yet, but it survives the switch to AVI and
            // back.
            EXPECT_EQ(d.Text(IDC_CAPTURE_PATH), "/new dir/new.mp3");
            d.Click(IDOK);
        }},
        std::vector<std::string>{}, nullptr);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.IsMp3());
    EXPECT_EQ(dialog.GetPath(), "/new dir/new.mp3");
    EXPECT_EQ(Stored(kCaptureSourceValue), "MP3");
    EXPECT_EQ(Stored(kCaptureMp3PathValue), "/new dir/new.mp3");
    EXPECT_EQ(Stored(kCaptureAviPathValue), "/old.avi");
}

TEST_F(RecordCommandTest, AFailedStartShowsTheEnginesReasonAndLeavesTheButtonReleased) {
    Store({{kCaptureAviPathValue, "/r.avi"}});
    engine->startFails = "There is no video input device \"Dezodu\".";
    CRecordCommand command = Command({[](CaptureDialog& d) { d.Click(IDOK); }});
    command.OnRecord();
    ASSERT_EQ(engine->starts.size(), 1u);
    EXPECT_FALSE(pressed);
    ASSERT_EQ(boxes.size(), 1u);
    // The message is a fixed first line, a line break and then the description the engine left in
    // the error object.
    EXPECT_EQ(boxes[0].text, "Failed to start capturing process.\nThere is no video input device \"Dezodu\".");
    EXPECT_EQ(boxes[0].caption, "Dezodu");
}

TEST_F(RecordCommandTest, AnAnswerThatIsNoArrayOfTextsIsRefusedBeforeTheDialog) {
    engine->answer = true;
    CRecordCommand command = Command({[](CaptureDialog& d) { d.Click(IDOK); }});
    command.OnRecord();
    EXPECT_EQ(dialogResult, 0);  // no dialog
    EXPECT_TRUE(engine->starts.empty());
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The reason's
    // wording is left open; the next check only requires that some text follows.
    EXPECT_EQ(boxes[0].text.rfind("Failed to start capturing process.\n", 0), 0u) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), std::string("Failed to start capturing process.\n").size());
    EXPECT_FALSE(pressed);
}

TEST_F(RecordCommandTest, AFailedStopKeepsTheButtonPressedAndTheNextClickTriesAgain) {
    // The script is empty because a click on a pressed button stops the recording without opening
    // a dialog; the zero device queries at the end confirm it.
    CRecordCommand command = Command({});
    pressed = true;
    engine->stopFails = "The file cannot be written: No space left on device.";
    command.OnRecord();
    EXPECT_EQ(engine->stops, 1);
    EXPECT_TRUE(pressed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to stop capturing process.\nThe file cannot be written: No space left on device.");
    engine->stopFails.clear();
    // The button is still pressed after the failure, so this click calls Stop again, which now
    // succeeds and releases it.
    command.OnRecord();
    EXPECT_EQ(engine->stops, 2);
    EXPECT_FALSE(pressed);
    EXPECT_EQ(engine->deviceQueries, 0);
    EXPECT_TRUE(engine->starts.empty());
}

// A recording that fails on its own is reported once, when the owner looks, with the
// engine's reason; the button comes up. Nothing is asked while no recording runs.
TEST_F(RecordCommandTest, ARecordingThatFailsOnItsOwnReleasesTheButtonAndSaysWhy) {
    CRecordCommand command = Command({});
    command.SetEngine(engine);
    command.CheckRecording();
    EXPECT_EQ(engine->failureQueries, 0) << "no recording runs";
    pressed = true;
    // The engine is asked this time but answers S_FALSE, so the button stays down and no message
    // appears.
    command.CheckRecording();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(boxes.empty());
    engine->failure = "The recording to \"/r.avi\" stopped: the file cannot be written: No space left on device.";
    command.CheckRecording();
    EXPECT_FALSE(pressed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Recording stopped.\nThe recording to \"/r.avi\" stopped: the file cannot be written: "
                             "No space left on device.");
    EXPECT_EQ(boxes[0].caption, "Dezodu");
    // With the button up, another check must not repeat the message.
    command.CheckRecording();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(engine->stops, 0) << "the engine ended the recording itself";
}
