// Test support for the start-up dialogs: a dialog run modally with a script of steps (one
// per posted message, each acting through the dialog's controls), recorded message boxes,
// and the application object connected to a local web service.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/Settings.h"
#include "platform/afx/Wnd.h"
#include "platform/kernel/Text.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayDriver.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"

namespace app_testing {

constexpr UINT WM_TEST_STEP = WM_APP + 50;
// Runs the dialog's probe (a check made from wherever the message is dispatched).
constexpr UINT WM_TEST_PROBE = WM_APP + 51;

template <class Dialog>
class Scripted : public Dialog {
public:
    using Step = std::function<void(Scripted&)>;
    explicit Scripted(std::vector<Step> steps) : Dialog(nullptr), m_steps(std::move(steps)) {}
    // For a dialog whose constructor takes more than its parent.
    template <class First, class... Rest>
    Scripted(std::vector<Step> steps, First&& first, Rest&&... rest)
        : Dialog(std::forward<First>(first), std::forward<Rest>(rest)...), m_steps(std::move(steps)) {}

    BOOL OnInitDialog() override {
        const BOOL result = Dialog::OnInitDialog();
        ::PostMessageW(this->m_hWnd, WM_TEST_STEP, 0, 0);
        return result;
    }
    // Steps still to run when the dialog ended.
    size_t Left() const { return m_steps.size() - m_next; }

    HWND Item(int id) const { return ::GetDlgItem(this->m_hWnd, id); }
    void Click(int id) { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }
    void Type(int id, const std::string& text) {
        ::SetWindowTextW(Item(id), platform::Utf8ToWide(text).c_str());
    }
    std::string Text(HWND hwnd) const { return platform::WideToUtf8(CWnd::WindowText(hwnd)); }
    std::string Title() const { return Text(this->m_hWnd); }
    std::string Text(int id) const { return Text(Item(id)); }
    bool Checked(int id) const { return ::IsDlgButtonChecked(this->m_hWnd, id) == BST_CHECKED; }
    void Tick() { ::SendMessageW(this->m_hWnd, WM_TIMER, 1, 0); }

    std::function<void(Scripted&)> probe;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) {
            if (m_next < m_steps.size()) {
                const size_t index = m_next++;
                m_steps[index](*this);
                if (::IsWindow(this->m_hWnd)) ::PostMessageW(this->m_hWnd, WM_TEST_STEP, 0, 0);
            } else if (++m_idle > 2000) {
                this->EndDialog(-7);  // never ended by the script: fail, do not hang
            } else {
                ::PostMessageW(this->m_hWnd, WM_TEST_STEP, 0, 0);
            }
            return 0;
        }
        if (message == WM_TEST_PROBE) {
            if (probe) probe(*this);
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_idle = 0;
};

// Dispatches what is ready (the paints included) and answers the window's picture as drawn
// on the display; null when it cannot be read.
inline std::shared_ptr<platform::Surface> DrawnPicture(HWND hwnd) {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return platform::Display().GrabWindow(hwnd).picture;
}

struct Box {
    std::string text;
    std::string caption;
    UINT type;
};

// The application object with its web-service client connected to a local service that
// knows the account "tester" / "pw123"; message boxes are recorded and answered.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        InitCommonControls();  // as start-up does
        m_service = std::make_unique<service::testing::RunningService>(m_dir.Path() / "service");
        m_service->SignUpAndLogin("tester", "pw123");
        m_service->Web().Sessions().Clear();
        ASSERT_TRUE(RegSetString(kServerAddressValue, m_service->Url().c_str()));
        SetAppMessageBox([this](HWND, const char* text, const char* caption, UINT type) {
            boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
            return answer;
        });
        app = std::make_unique<CDovivServApp>();
        MSG msg;
        for (int i = 0; i < 5000 && app->ClientHost()->GetExecutorWindow() == nullptr; ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        ASSERT_EQ(app->ClientHost()->Connect(), S_OK);
    }
    void TearDown() override {
        app.reset();
        SetAppMessageBox({});
    }

    size_t Sessions() { return m_service->Web().Sessions().Count(); }

    testing_support::TempDir m_dir;
    std::unique_ptr<service::testing::RunningService> m_service;
    std::unique_ptr<CDovivServApp> app;
    std::vector<Box> boxes;
    int answer = IDOK;
};

}  // namespace app_testing
