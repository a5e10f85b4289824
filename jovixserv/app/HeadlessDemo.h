// CHeadlessDemo: drives the running program on the headless display for scripts/run and the
// end-to-end tests, the way a user would: once the tool list shows the accessory downloaded,
// it clicks the accessories' category and then the accessory's icon (mouse input delivered to
// the lists), waits until the accessory is on, writes pictures of the main window and of the
// whole screen as PNG files into its folder and prints one line saying so. SIGINT or SIGTERM
// then ends the program through the tray's Quit (a clean logout), as in every mode. A demo
// that cannot finish says why in one line on standard error and quits the same way.
//
// It exists only when the variable DEZODU_HEADLESS_DEMO names a folder and the display is the
// headless one: it never moves a user's pointer on a real screen. Its files are created new
// (never through a link, never over a file). UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/user/WinDef.h"

class CDovivDlg;

class CHeadlessDemo {
public:
    static constexpr char kVariable[] = "DEZODU_HEADLESS_DEMO";
    // The accessory it puts on.
    static constexpr char kAccessory[] = "Glasses_round_01";
    static constexpr char kWindowPicture[] = "main-window.png";
    static constexpr char kScreenPicture[] = "screen.png";
    // What it prints once the accessory is on (then the folder).
    static constexpr char kReadyLine[] = "dezodu: accessory on, pictures in ";
    // Ticks of 100 ms it waits for the accessory to be listed and put on, from the main
    // window's showing.
    static constexpr int kMaxTicks = 600;

    // The demo the environment asks for, or null (no variable, another display, or a folder
    // that does not exist). `window` must outlive it.
    static std::unique_ptr<CHeadlessDemo> FromEnvironment(CDovivDlg& window);

    CHeadlessDemo(CDovivDlg& window, std::filesystem::path folder);
    ~CHeadlessDemo();
    CHeadlessDemo(const CHeadlessDemo&) = delete;
    CHeadlessDemo& operator=(const CHeadlessDemo&) = delete;

private:
    enum class Step { WaitForTool, OpenCategory, ClickTool, WaitUntilOn, Done };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnTick();
    // True when the step is done.
    bool ToolListed();
    bool OpenCategory();
    bool ClickTool();
    bool ToolOn();
    bool WritePictures();
    void Fail(const std::string& why);
    void Quit();

    CDovivDlg& m_window;
    const std::filesystem::path m_folder;
    HWND m_hwnd = nullptr;
    Step m_step = Step::WaitForTool;
    int m_ticks = 0;
    int m_settle = 0;
    bool m_quitting = false;
};
