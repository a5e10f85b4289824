// The autostart entry: written for a program path, read back by the desktop entry quoting
// rules (ours, and GLib's through the real "gio launch"), removed, and refused where it
// cannot be written.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Module.h"
#include "platform/kernel/Places.h"
#include "platform/shell/Autostart.h"
#include "testing/TempDir.h"

// POSIX leaves this declaration to the program. The launch test passes it to posix_spawnp, so gio
// runs with this process's environment as it stands at that moment.
extern char** environ;

namespace fs = std::filesystem;
using Command = std::vector<std::string>;

// Needs a configuration folder without an entry: one left by anything else fails the first checks.
TEST(Autostart, WrittenReadBackAndRemoved) {
    const fs::path entry = platform::XdgConfigHome() / "autostart" / "dezodu.desktop";
    EXPECT_EQ(platform::AutostartEntryPath(), entry);
    EXPECT_FALSE(platform::AutostartEntryExists());
    EXPECT_EQ(platform::AutostartEntryCommand(), std::nullopt);

    ASSERT_TRUE(platform::WriteAutostartEntry("/opt/dezodu/bin/dezodu"));
    EXPECT_TRUE(platform::AutostartEntryExists());
    // Compares the whole file, so key order and line ends count too. The path is quoted in Exec,
    // where an argument follows it, but stands bare in TryExec.
    EXPECT_EQ(testing_support::ReadFile(entry),
              "[Desktop Entry]\nType=Application\nName=Dezodu\n"
              "Exec=\"/opt/dezodu/bin/dezodu\" autostart\nTryExec=/opt/dezodu/bin/dezodu\nTerminal=false\n");
    // Reading back strips the quotes and splits off the argument, so the command has two elements.
    EXPECT_EQ(platform::AutostartEntryCommand(), (Command{"/opt/dezodu/bin/dezodu", "autostart"}));

    // Written again: replaced, not added to.
    ASSERT_TRUE(platform::WriteAutostartEntry("/usr/bin/dezodu"));
    EXPECT_EQ(platform::AutostartEntryCommand(), (Command{"/usr/bin/dezodu", "autostart"}));
    // The entry itself is the one file counted; a leftover from either write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left";

    EXPECT_TRUE(platform::RemoveAutostartEntry());
    EXPECT_FALSE(platform::AutostartEntryExists());
    EXPECT_TRUE(platform::RemoveAutostartEntry()) << "a missing entry is no error";
}

// Without an argument the entry names the running executable, which here is the test binary
// itself.
TEST(Autostart, ThisProgramByDefault) {
    ASSERT_TRUE(platform::WriteAutostartEntry());
    EXPECT_EQ(platform::AutostartEntryCommand(), (Command{platform::ExecutablePath(), "autostart"}));
}

// Two layers of escaping meet in an Exec value. Quoting puts a backslash before a double quote,
// dollar sign, backtick or backslash, and the file's string rules then double every backslash. So
// one quote character in the path is written as two backslashes and a quote, and one backslash
// ends up as four. A percent sign is doubled instead, because a single one would start a field
// code.
TEST(Autostart, PathsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* path;
        const char* exec;  // the Exec value as written
    };
    // The shell characters in the seventh path need no escape inside the quotes, and the UTF-8
    // bytes of the last one pass through unchanged.
    const Case cases[] = {
        {"/opt/my apps/dezodu", R"("/opt/my apps/dezodu" autostart)"},
        {R"(/opt/"quoted"/dezodu)", R"("/opt/\\"quoted\\"/dezodu" autostart)"},
        {"/opt/$HOME/dezodu", R"("/opt/\\$HOME/dezodu" autostart)"},
        {"/opt/`id`/dezodu", R"("/opt/\\`id\\`/dezodu" autostart)"},
        {R"(/opt/back\slash/dezodu)", R"("/opt/back\\\\slash/dezodu" autostart)"},
        {"/opt/100%/dezodu", R"("/opt/100%%/dezodu" autostart)"},
        {"/opt/it's;a&b|c>d<e*f?g#h(i)~/dezodu", R"("/opt/it's;a&b|c>d<e*f?g#h(i)~/dezodu" autostart)"},
        {"/opt/caf\xc3\xa9/dezodu", "\"/opt/caf\xc3\xa9/dezodu\" autostart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(platform::WriteAutostartEntry(c.path));
        const std::string text = testing_support::ReadFile(platform::AutostartEntryPath());
        // The leading newline keeps the search from matching inside TryExec=, and the trailing one
        // rules out extra text after the value.
        EXPECT_NE(text.find(std::string("\nExec=") + c.exec + "\n"), std::string::npos) << text;
        EXPECT_EQ(platform::AutostartEntryCommand(), (Command{c.path, "autostart"}));
    }
    // A quote that never closes yields no command at all, not a partial one.
    EXPECT_EQ(platform::SplitDesktopExec(R"("unclosed autostart)"), std::nullopt);
    // A run of spaces separates just once, while spaces inside quotes stay part of the word.
    EXPECT_EQ(platform::SplitDesktopExec(R"(plain  "two words"  x)"), (Command{"plain", "two words", "x"}));
}

TEST(Autostart, GioLaunchesTheProgramByTheEntry) {
    // GLib reads the entry as a desktop session does. (It cannot start a program whose path has
    // a '%': it looks for the program before it turns "%%" into '%'.)
    testing_support::TempDir dir;
    // Holds each character that needs a backslash, plus spaces and an apostrophe. The output file
    // lies outside this folder, so its path in the script is free of them.
    const fs::path folder = dir.Path() / R"(my "apps" $HOME `id` back\slash it's)";
    fs::create_directories(folder);
    const fs::path program = folder / "dezodu";
    const fs::path out = dir.Path() / "started";
    {
        // The enclosing block closes the stream before the launch: the text must be flushed, and
        // Linux refuses to execute a file that is still open for writing.
        std::ofstream script(program);
        // The script writes its own path and arguments, one per line, to a temporary name and then
        // renames it. The waiting loop therefore never sees a half-written result.
        script << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string()
               << ".tmp\" && mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    ASSERT_TRUE(platform::WriteAutostartEntry(program));

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // argv needs writable character pointers, so the words live in named strings that outlast the
    // spawn.
    std::string gio = "gio", launch = "launch", entry = platform::AutostartEntryPath().string();
    char* argv[] = {gio.data(), launch.data(), entry.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "gio", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "gio could not launch the entry";
    // gio may exit before the program it started has written anything, so its exit status is not
    // enough. The time limit turns a program that never runs into a failed comparison instead of a
    // hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing_support::ReadFile(out), program.string() + "\nautostart\n");
}

// Refused are relative paths, control characters (newline, tab) and a byte that is not valid
// UTF-8. The error is cleared in each round so that the previous round's code cannot satisfy the
// check.
TEST(Autostart, PathsThatCannotBeWrittenDownAreRefused) {
    for (const char* path : {"dezodu", "./dezodu", "/opt/new\nline/dezodu", "/opt/tab\t/dezodu", "/opt/\xff/dezodu"}) {
        SetLastError(0);
        EXPECT_FALSE(platform::WriteAutostartEntry(path)) << path;
        EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME) << path;
    }
    EXPECT_FALSE(platform::AutostartEntryExists());
}

TEST(Autostart, AFolderThatCannotBeWrittenIsAnError) {
    // The stream creates no folders, so the configuration folder must already exist, and autostart
    // must not.
    const fs::path autostart = platform::XdgConfigHome() / "autostart";
    // A file where the folder belongs.
    std::ofstream(autostart) << "not a folder";
    SetLastError(0);
    EXPECT_FALSE(platform::WriteAutostartEntry("/usr/bin/dezodu"));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(platform::AutostartEntryExists());
    fs::remove(autostart);

    // A folder where the entry belongs.
    fs::create_directories(autostart / "dezodu.desktop");
    // A folder under the entry's name does not count as an entry, and removal leaves it alone and
    // fails.
    EXPECT_FALSE(platform::WriteAutostartEntry("/usr/bin/dezodu"));
    EXPECT_FALSE(platform::AutostartEntryExists());
    EXPECT_FALSE(platform::RemoveAutostartEntry());
    EXPECT_EQ(std::distance(fs::directory_iterator(autostart), fs::directory_iterator()), 1) << "no temporary file is left";
    fs::remove_all(autostart);

    // A folder without write permission (root writes anyway).
    if (geteuid() != 0) {
        fs::create_directories(autostart);
        // Readable and searchable but not writable, so no file can be created inside. Full rights
        // are restored afterwards to leave the folder usable.
        fs::permissions(autostart, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(platform::WriteAutostartEntry("/usr/bin/dezodu"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        fs::permissions(autostart, fs::perms::owner_all);
    }
}

TEST(Autostart, ALinkAtTheEntryIsReplacedNotFollowed) {
    testing_support::TempDir dir;
    const fs::path victim = dir.Path() / "victim";
    std::ofstream(victim) << "keep";
    fs::create_directories(platform::AutostartEntryPath().parent_path());
    // Creating the link throws if an entry is already there. Writing through the link would
    // overwrite the victim's text, so the victim must still read "keep" and the entry must be a
    // regular file of its own.
    fs::create_symlink(victim, platform::AutostartEntryPath());
    ASSERT_TRUE(platform::WriteAutostartEntry("/usr/bin/dezodu"));
    EXPECT_EQ(testing_support::ReadFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(platform::AutostartEntryPath()));
    EXPECT_EQ(platform::AutostartEntryCommand(), (Command{"/usr/bin/dezodu", "autostart"}));
}
