// ShellExecute opens http and https addresses and nothing else: with an injected opener,
// and once through the real xdg-open pointed at a script of the test instead of a browser.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/UrlOpener.h"
#include "testing/TempDir.h"

namespace {

// Checks which addresses ShellExecuteA and ShellExecuteW hand on, and what code the caller gets
// back. The first two tests put a recording opener in place of the process-wide one, so nothing is
// launched and the exact string passed on can be compared. The last test installs no recorder: it
// points the environment at a script and polls for the file which that script writes. Results are
// compared as integers, where a value above 32 means success and the SE_ERR codes lie below it.
INT_PTR Code(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result); }

// Records what would have been opened, for the life of the object.
class RecordingOpener {
public:
    explicit RecordingOpener(bool succeed = true) {
        // The lambda holds this, so the recorder must stay at its address and outlive every call.
        // The opener that was set before is kept and put back by the destructor, so nested
        // recorders must end in reverse order.
        m_previous = platform::SetUrlOpener([this, succeed](const std::string& url) {
            opened.push_back(url);
            return succeed;
        });
    }
    ~RecordingOpener() { platform::SetUrlOpener(m_previous); }
    std::vector<std::string> opened;

private:
    platform::UrlOpener m_previous;
};

}  // namespace

TEST(ShellOpen, OpensOnlyWebAddressesWithTheOpenVerb) {
    struct Case {
        const char* verb;
        const char* file;
        INT_PTR result;  // 42 (above 32) when opened
    };
    const Case cases[] = {
        {"open", "https://localhost:8080/help.aspx", 42},
        {"open", "http://127.0.0.1/gui.aspx?login=a%20b&hash=0123abcd", 42},
        {"OPEN", "HTTPS://Example.COM", 42},
        {nullptr, "http://user@example.com/#top", 42},
        {"", "https://example.com/$(id);`id`|x&y>z'\"", 42},
        {"open", "file:///etc/passwd", SE_ERR_ACCESSDENIED},
        {"open", "javascript:alert(1)", SE_ERR_ACCESSDENIED},
        {"open", "ftp://example.com/", SE_ERR_ACCESSDENIED},
        {"open", "/usr/bin/xterm", SE_ERR_ACCESSDENIED},
        {"open", "--help", SE_ERR_ACCESSDENIED},
        {"open", "httpx://example.com", SE_ERR_ACCESSDENIED},
        {"open", "https:/example.com", SE_ERR_ACCESSDENIED},
        {"open", "https://", SE_ERR_ACCESSDENIED},
        {"open", "https:///path", SE_ERR_ACCESSDENIED},
        {"open", "http://user@/", SE_ERR_ACCESSDENIED},
        {"open", " https://example.com", SE_ERR_ACCESSDENIED},
        {"open", "https://exa mple.com", SE_ERR_ACCESSDENIED},
        {"open", "https://example.com/\n--new-window", SE_ERR_ACCESSDENIED},
        {"open", "https://example.com/\t", SE_ERR_ACCESSDENIED},
        {"open", "https://example.com/\x7f", SE_ERR_ACCESSDENIED},
        {"open", "", SE_ERR_FNF},
        {"open", nullptr, SE_ERR_FNF},
        {"edit", "https://example.com", SE_ERR_NOASSOC},
        {"runas", "https://example.com", SE_ERR_NOASSOC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file != nullptr ? c.file : "(null)");
        // A fresh recorder for each row, so an address from an earlier row cannot satisfy or spoil
        // this one.
        RecordingOpener opener;
        const INT_PTR result = Code(ShellExecuteA(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOW));
        EXPECT_EQ(result, c.result);
        // Rows expecting 42 all have a non-null file, which the string built below needs; the
        // nullptr file expects SE_ERR_FNF and takes the other branch.
        if (c.result > 32) {
            EXPECT_EQ(opener.opened, std::vector<std::string>{c.file}) << "passed on unchanged";
        } else {
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_NE(GetLastError(), ERROR_SUCCESS);
        }
    }
}

TEST(ShellOpen, WideAddressesArriveAsUtf8AndAFailedOpenerIsAnError) {
    {
        RecordingOpener opener;
        EXPECT_GT(Code(ShellExecuteW(nullptr, L"open", L"https://example.com/caf\u00e9", nullptr, nullptr, SW_SHOW)), 32);
        // U+00E9 is one wide character but two bytes in UTF-8, C3 A9.
        EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/caf\xc3\xa9"});
        EXPECT_EQ(Code(ShellExecuteW(nullptr, L"open", L"file:///tmp", nullptr, nullptr, SW_SHOW)), SE_ERR_ACCESSDENIED);
    }
    // This opener records the address before it returns false, so one entry together with a code
    // of at most 32 shows that the opener was reached and its failure was reported.
    RecordingOpener failing(false);
    EXPECT_LE(Code(ShellExecuteW(nullptr, L"open", L"https://example.com", nullptr, nullptr, SW_SHOW)), 32);
    EXPECT_EQ(failing.opened.size(), 1u);
}

TEST(ShellOpen, RealXdgOpenHandsTheAddressIntactToTheBrowser) {
    testing_support::TempDir dir;
    const auto browser = dir.Path() / "browser";
    const auto out = dir.Path() / "opened";
    {
        std::ofstream script(browser);
        // printf repeats its format for each argument, giving the argument count and then the
        // first argument on lines of their own. The rename makes the file appear under its final
        // name only when complete, so the polling loop cannot read half of it.
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$#\" \"$1\" > \"$OPENED_FILE.tmp\" && mv \"$OPENED_FILE.tmp\" \"$OPENED_FILE\"\n";
    }
    // The stream's scope has ended by now, so the script is flushed and closed before it is run.
    ASSERT_EQ(chmod(browser.c_str(), 0700), 0);
    // xdg-open's generic mode without a display: it runs $BROWSER with the address.
    setenv("BROWSER", browser.c_str(), 1);
    setenv("OPENED_FILE", out.c_str(), 1);
    setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    // ${IFS} stands in for a space, which the address check refuses. A shell that expanded this
    // text would alter the address or create a file named pwned.
    const std::string url = "https://example.invalid/p;a?b=$(touch${IFS}pwned)&c=`id`|x>y<z*'\"\\!#~";
    ASSERT_GT(Code(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOW)), 32);
    // Wait for the script's answer (a state, not a time).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(out)) << "xdg-open did not run the browser";
    EXPECT_EQ(testing_support::ReadFile(out), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}
