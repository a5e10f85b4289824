/*
 * Runs the registry calls from several processes, then from several threads, against one user
 * hive, and checks that no write got lost. The process tests fork children that open their own
 * handles and report back through their exit code alone; the parent waits for them and then reads
 * the hive. The thread test counts failures in a shared atomic and looks at the hive after the
 * joins. Names carry the number of their writer, so writers do not overwrite each other and a lost
 * write shows as a short count.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace {

constexpr int kWriters = 4;
// Keep this a multiple of 10: the sub-key check expects 4 * 150 / 10 = 60. With 155 each writer
// would make 16 sub-keys, 64 in all, while the formula gives 62.
constexpr int kValuesEach = 150;

// One writer process: its own values, one at a time, into a key all writers share,
// and a sub-key per value batch. Returns the process's exit code.
int WriteAll(int writer) {
    // Runs in a forked child, where a failed assertion would not reach the parent's test result,
    // so each failing call has an exit code of its own.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Shared", 0, static_cast<LPSTR>(nullptr), 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 2;
    for (int i = 0; i < kValuesEach; ++i) {
        const std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
        // The value can be worked out from its name: writer 2 at i = 37 stores 2037 under "w2_37".
        // The index must stay below 1000 to keep the writers' numbers apart.
        const DWORD data = static_cast<DWORD>(writer * 1000 + i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4) != ERROR_SUCCESS)
            return 3;
        // True for i = 0, 10, up to 140, so 15 times per writer. The relative path also makes the
        // writers compete to create the common parent "Batch".
        if (i % 10 == 0) {
            HKEY child = nullptr;
            const std::string sub = "Batch\\" + name;
            if (RegCreateKeyEx(key, sub.c_str(), 0, static_cast<LPSTR>(nullptr), 0, KEY_ALL_ACCESS, nullptr, &child,
                               nullptr) != ERROR_SUCCESS)
                return 4;
            RegCloseKey(child);
        }
    }
    RegCloseKey(key);
    return 0;
}

// Runs `child(i)` in `count` forked processes, its result being the process's exit code,
// and expects every one of them to exit with 0.
void RunInChildren(int count, const std::function<int(int)>& child) {
    // The assertions here leave only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit keeps the child from returning into the test runner, and skips exit handlers and
        // the flushing of output buffers copied from the parent.
        if (pid == 0) _exit(child(i));
        children.push_back(pid);
    }
    // Waiting starts after the last fork, so the children can overlap.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code means something only after a normal exit; a child killed by a signal fails
        // here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
    // The parent has the hive open before the writers start; they must not share its connection.
    HKEY key = nullptr;
    // This handle stays open across the forks and is read afterwards, so it has to show what other
    // processes wrote in the meantime.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Shared", 0, static_cast<LPSTR>(nullptr), 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(RunInChildren(kWriters, WriteAll));

    std::set<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // Both sizes go in as capacity and come back as length, so they are set anew in each
        // round.
        DWORD size = sizeof name, type = 0, data = 0, dataSize = sizeof data;
        const LSTATUS e = RegEnumValue(key, i, name, &size, nullptr, &type, reinterpret_cast<LPBYTE>(&data), &dataSize);
        if (e == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        int writer = -1, index = -1;
        // Rebuilds the expected number from the name, which also catches data stored under another
        // writer's name.
        ASSERT_EQ(sscanf(name, "w%d_%d", &writer, &index), 2);
        EXPECT_EQ(data, static_cast<DWORD>(writer * 1000 + index));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kValuesEach));

    HKEY batch = nullptr;
    ASSERT_EQ(RegOpenKeyEx(key, "Batch", 0, KEY_READ, &batch), ERROR_SUCCESS);
    DWORD count = 0;
    // Stops at whatever error comes first; an early one leaves the count too low for the check
    // below.
    for (;; ++count) {
        DWORD size = sizeof name;
        if (RegEnumKeyEx(batch, count, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(count, static_cast<DWORD>(kWriters * kValuesEach / 10));
    RegCloseKey(batch);
    RegCloseKey(key);
}

TEST(RegistryProcesses, ProcessesCreatingTheHiveAtOnceAllSucceed) {
    // Nobody has opened the hive yet: every process races to create the file and its tables.
    constexpr int kProcesses = 6;
    // The parent opens no key before the children have ended, which leaves the creation of the
    // hive to them. They share the parent key "Software\First" but write to separate keys below
    // it.
    ASSERT_NO_FATAL_FAILURE(RunInChildren(kProcesses, [](int p) {
        HKEY key = nullptr;
        const std::string path = "Software\\First\\P" + std::to_string(p);
        if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, static_cast<LPSTR>(nullptr), 0, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr) != ERROR_SUCCESS)
            return 2;
        const DWORD data = static_cast<DWORD>(p);
        return RegSetValueEx(key, "p", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4) == ERROR_SUCCESS ? 0 : 3;
    }));
    for (int p = 0; p < kProcesses; ++p) {
        HKEY key = nullptr;
        const std::string path = "Software\\First\\P" + std::to_string(p);
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        // 99 is outside the expected 0 to 5, so a query that leaves the buffer untouched cannot
        // pass.
        DWORD data = 99, size = sizeof data;
        EXPECT_EQ(RegQueryValueEx(key, "p", nullptr, nullptr, reinterpret_cast<LPBYTE>(&data), &size), ERROR_SUCCESS);
        EXPECT_EQ(data, static_cast<DWORD>(p));
        RegCloseKey(key);
    }
}

TEST(RegistryProcesses, ThreadsOfOneProcessShareTheHiveSafely) {
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; failures is taken by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                // Opening and closing in each round mixes handle creation and release with the
                // writes of other threads.
                HKEY key = nullptr;
                if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Threads", 0, static_cast<LPSTR>(nullptr), 0,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2) != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(key);
            }
        });
    }
    // The joins must come before the counter and the key are read, or late writes would be missed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD count = 0;
    for (;; ++count) {
        char name[32];
        DWORD size = sizeof name;
        if (RegEnumValue(key, count, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    }
    EXPECT_EQ(count, static_cast<DWORD>(kThreads * kEach));
    RegCloseKey(key);
}
