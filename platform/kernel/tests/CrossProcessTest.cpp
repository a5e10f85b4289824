// Named objects, process handles and the frame arena between real processes (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/SharedEvent.h"
#include "platform/kernel/Text.h"
#include "testing/ForkedChild.h"

namespace {

using Child = testing_support::ForkedChild;

// Both are used as plain functions inside the child bodies, which get raw descriptors rather than
// a Child. At namespace scope the lambdas can use them without capturing anything.
constexpr auto ReadValue = &Child::ReadValue;
constexpr auto WriteValue = &Child::WriteValue;

// Two tests create this name, so each has to close its handles and views, or the later one would
// find an old mapping instead of a fresh one.
constexpr wchar_t kMappingName[] = L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP";

// The pipe gives the two sides their order: the parent fills the bytes before its Write, and the
// child reads them after its ReadValue. The child's answer in turn orders its own write to byte 39
// before the parent's check.
TEST(CrossProcess, AMappingWrittenByOneProcessIsReadByAnother) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, kMappingName);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 40));
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(view[i], 0) << "a fresh mapping is zero";

    Child child([](int in, int out) {
        ReadValue(in);  // the parent has written
        // The creator used the bare name, so this open succeeds only if the "Global\" prefix is
        // dropped when names are compared.
        HANDLE h = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Global\\JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP");
        if (h == nullptr) return 1;
        // A length of 0 maps the object from the offset to its end, here all 40 bytes.
        auto* v = static_cast<unsigned char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (v == nullptr) return 2;
        uint64_t sum = 0;
        for (int i = 0; i < 40; ++i) sum += v[i];
        // Written after the sum is taken, so the sum still counts the parent's 39 in this byte.
        v[39] = 200;  // written back for the parent
        WriteValue(out, sum);
        UnmapViewOfFile(v);
        CloseHandle(h);
        return 0;
    });
    for (int i = 0; i < 40; ++i) view[i] = static_cast<unsigned char>(i);
    child.Write(1);
    // The bytes hold 0 to 39, and 39 * 40 / 2 = 780.
    EXPECT_EQ(child.Read(), 780u);
    EXPECT_EQ(child.Join(), 0);
    EXPECT_EQ(view[39], 200);

    // Creating the name again opens the same mapping.
    HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, kMappingName);
    ASSERT_NE(again, nullptr);
    // The call returns a usable handle in both cases. The last error alone tells an opened mapping
    // from a new one, so it must be read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    // The last handle and view are gone: so is the name.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The kill skips all cleanup in the child, so the name can become free only because others notice
// that its holder is dead.
TEST(CrossProcess, ANameLeftByADeadProcessIsFreeAgain) {
    Child child([](int, int out) {
        HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, L"Left");
        auto* v = static_cast<char*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 0));
        std::strcpy(v, "stale");
        WriteValue(out, 1);
        pause();  // killed with its handles open
        return 0;
    });
    // Waits until the child has created and filled the mapping. An earlier open could fail simply
    // because the name does not exist yet.
    ASSERT_EQ(child.Read(), 1u);
    HANDLE open = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Left");
    EXPECT_NE(open, nullptr) << "the holder is alive";
    // This handle must go before the kill. While this process held one, the name would rightly
    // live on and the open after the kill would succeed.
    CloseHandle(open);
    kill(child.Pid(), SIGKILL);
    // Collects the killed child, so that its process id no longer exists when the name is looked
    // up. The result is ignored because a killed process has no useful exit code.
    child.Join();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Left"), nullptr);
    HANDLE fresh = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, L"Left");
    ASSERT_NE(fresh, nullptr);
    // Success instead of ERROR_ALREADY_EXISTS shows a new object, and the zero first byte below
    // shows that the "stale" text did not come back with it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* v = static_cast<char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
    EXPECT_EQ(v[0], 0);
    UnmapViewOfFile(v);
    CloseHandle(fresh);
}

TEST(CrossProcess, NamesStayInTheRuntimeFolder) {
    struct Case {
        const wchar_t* name;
        DWORD error;  // ERROR_SUCCESS when the name is accepted
    };
    // The refused names hold a slash, hold a control character, or are empty once the prefix is
    // taken off. Dots and backslashes are ordinary characters here: ".." must become a harmless
    // entry and not lead to the parent folder.
    const Case cases[] = {
        {L"../escape", ERROR_INVALID_NAME}, {L"a/b", ERROR_INVALID_NAME},       {L"tab\there", ERROR_INVALID_NAME},
        {L"Global\\", ERROR_INVALID_NAME},  {L"..", ERROR_SUCCESS},             {L"back\\slash", ERROR_SUCCESS},
        {L"Zuvazo \u00e9", ERROR_SUCCESS},  {L"Local\\..", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        // Clears what the row before left behind, so the error compared below comes from this
        // call.
        SetLastError(0);
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, c.name);
        EXPECT_EQ(h != nullptr, c.error == ERROR_SUCCESS) << platform::WideToUtf8(c.name);
        if (h == nullptr) {
            EXPECT_EQ(GetLastError(), c.error) << platform::WideToUtf8(c.name);
        } else {
            CloseHandle(h);
        }
    }
    // Nothing was made outside the runtime folder.
    const auto runtime = platform::RuntimeDir();
    // This expects the runtime folder to be the sole entry of its parent, so the tests have to run
    // with a parent folder of their own. Anything else found there counts as an escape.
    for (const auto& entry : std::filesystem::directory_iterator(runtime.parent_path()))
        EXPECT_EQ(entry.path().filename(), runtime.filename()) << entry.path();
}

// The local event is never set. It is there to make the wait cover two objects of different kinds,
// one private to this process and one shared by name.
TEST(CrossProcess, AnEventSetInOneProcessWakesAWaiterOnSeveralObjectsInAnother) {
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE shared = CreateEventW(nullptr, FALSE, FALSE, L"Global\\FrameReady");
    ASSERT_NE(shared, nullptr);
    Child child([](int in, int) {
        HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"FrameReady");
        if (e == nullptr) return 1;
        ReadValue(in);
        // The delay aims at the path where a sleeping waiter is woken. The result does not hang on
        // it: were the parent late, the event would stay set and its wait would return at once.
        usleep(50000);  // the parent is asleep by now
        SetEvent(e);
        // The second set waits for the parent to have taken the first. An auto-reset event holds
        // one signal at most, so two sets in a row could merge into one and leave the parent's
        // last wait to time out.
        ReadValue(in);
        SetEvent(e);
        return 0;
    });
    const HANDLE both[] = {local, shared};
    EXPECT_EQ(WaitForSingleObject(shared, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    child.Write(1);
    // The result is WAIT_OBJECT_0 plus the index of the signalled handle, and the shared event
    // sits at index 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(shared, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset: taken by the wait";
    child.Write(2);
    EXPECT_EQ(WaitForSingleObject(shared, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(child.Join(), 0);
    CloseHandle(local);
    CloseHandle(shared);
}

// Two waiters show that one wait does not use up the signal. The event is reset only after both
// children have ended, since an earlier reset could hide the signal from a slow one.
TEST(CrossProcess, AManualResetEventIsSeenByEveryProcessUntilReset) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, L"Manual");
    Child first([](int, int out) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, L"Manual");
        // Reported before the handle is checked, so that the parent's Read gets its answer even if
        // the open failed. The failure then shows in the exit code.
        WriteValue(out, 1);
        return e != nullptr && WaitForSingleObject(e, 5000) == WAIT_OBJECT_0 ? 0 : 1;
    });
    Child second([](int, int out) {
        HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, L"Manual");
        WriteValue(out, 1);
        return e != nullptr && WaitForSingleObject(e, 5000) == WAIT_OBJECT_0 ? 0 : 1;
    });
    first.Read();
    second.Read();
    // Gives both children time to fall asleep in their waits. A late one still succeeds, because
    // the event stays set.
    usleep(20000);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(first.Join(), 0);
    EXPECT_EQ(second.Join(), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST(CrossProcess, AnotherProcessDuplicatesANamedEventHandleAndResetsIt) {
    // The reader's side: an event whose handle it hands out, as a window's extra bytes would.
    Child reader([](int in, int out) {
        HANDLE e = CreateEventW(nullptr, TRUE, FALSE, L"Local\\ReaderEvent.1");
        HANDLE unnamed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The handle travels as a number. It has meaning only in the reader's process, so the
        // parent must pass it to DuplicateHandle together with a handle to that process and cannot
        // use it directly.
        WriteValue(out, reinterpret_cast<uintptr_t>(e));
        WriteValue(out, reinterpret_cast<uintptr_t>(unnamed));
        if (WaitForSingleObject(e, 5000) != WAIT_OBJECT_0) return 1;
        ResetEvent(e);  // the frame is taken
        // Keeps the reader alive until the parent is done with its copy of the event.
        ReadValue(in);
        return 0;
    });
    const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reader.Read()));
    const auto unnamed = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(reader.Read()));
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(reader.Pid()));
    ASSERT_NE(process, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    HANDLE local = nullptr;
    EXPECT_FALSE(DuplicateHandle(process, unnamed, GetCurrentProcess(), &local, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "a handle of a process-local object cannot be duplicated";

    EXPECT_TRUE(SetEvent(copy));
    // The reader resets it when it has the frame.
    DWORD waited = 0;
    // A wait with timeout 0 on a manual-reset event looks at the state without changing it, so
    // this polls for the reader's reset. It gives up after 5000 rounds of at least about a
    // millisecond, and the check below then fails.
    while (WaitForSingleObject(copy, 0) == WAIT_OBJECT_0 && waited < 5000) {
        Sleep(1);
        ++waited;
    }
    EXPECT_LT(waited, 5000u);
    reader.Write(1);
    EXPECT_EQ(reader.Join(), 0);
    // The process handle is signalled now that the process has ended.
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    CloseHandle(copy);
    CloseHandle(process);
}

TEST(CrossProcess, AWaitForResetEndsWhenEveryReaderHasResetItsEvent) {
    // Builds a child body for one event name. The inner lambda keeps just the pointer, which is
    // fine for the string literals passed in, as they live as long as the program.
    auto reader = [](const wchar_t* name) {
        return [name](int, int out) {
            HANDLE e = CreateEventW(nullptr, TRUE, FALSE, name);
            WriteValue(out, 1);
            if (WaitForSingleObject(e, 5000) != WAIT_OBJECT_0) return 1;
            usleep(30000);  // copying the frame
            ResetEvent(e);
            return 0;
        };
    };
    Child first(reader(L"Reader.1"));
    Child second(reader(L"Reader.2"));
    // Both events must exist before they are opened by name below, since OpenEventW does not
    // create them.
    ASSERT_EQ(first.Read(), 1u);
    ASSERT_EQ(second.Read(), 1u);
    const HANDLE events[] = {OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Reader.1"),
                             OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Reader.2")};
    ASSERT_NE(events[0], nullptr);
    ASSERT_NE(events[1], nullptr);
    for (HANDLE e : events) SetEvent(e);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::WaitForEventsReset(events, 5000), WAIT_OBJECT_0);
    // The readers hold their events for 30 ms each, at the same time. The bound is 25 ms because
    // the clock starts after the sets, when a reader may already be part of the way through its
    // sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    for (HANDLE e : events) EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(first.Join(), 0);
    EXPECT_EQ(second.Join(), 0);

    // A reader that never resets holds the wait up to its bound only.
    SetEvent(events[0]);
    // Both readers have ended, so nobody is left to reset the first event. The second is still
    // reset, which shows that one set event is enough to hold up the whole wait.
    EXPECT_EQ(platform::WaitForEventsReset(events, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE e : events) CloseHandle(e);
}

// A thread waiting for one shared event sleeps on its word: each set wakes it in another
// process, an auto-reset event goes to one waiter per set, and the waiter's take wakes a
// process that waits for the reset.
TEST(CrossProcess, EachSetOfAnAutoResetEventWakesOneWaitingProcess) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Taken.1");
    ASSERT_NE(event, nullptr);
    auto waiter = [](int, int out) {
        HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Taken.1");
        WriteValue(out, 1);
        // Sends 2 for a wake and 3 for a timeout, as a second value after the 1 that says the
        // waiter is about to wait.
        WriteValue(out, WaitForSingleObject(e, 10000) == WAIT_OBJECT_0 ? 2 : 3);
        return 0;
    };
    Child first(waiter);
    Child second(waiter);
    ASSERT_EQ(first.Read(), 1u);
    ASSERT_EQ(second.Read(), 1u);
    for (int set = 0; set < 2; ++set) {
        ASSERT_TRUE(SetEvent(event));
        // Returns once a waiter has taken the signal, and so keeps the two sets apart. Without it
        // the second set could fall on an event that is still set, and one of the waiters would
        // get nothing.
        EXPECT_EQ(platform::WaitForEventsReset(std::span<const HANDLE>(&event, 1), 10000), WAIT_OBJECT_0) << set;
    }
    EXPECT_EQ(first.Read(), 2u);
    EXPECT_EQ(second.Read(), 2u);
    EXPECT_EQ(first.Join(), 0);
    EXPECT_EQ(second.Join(), 0);
    // Two sets and two takes leave no signal over.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(event);
}

// The address given to ReadProcessMemory is an offset into the other process's frame arena, not a
// pointer. The test reads one good block, then tries ranges that do not lie inside the arena, and
// last a handle without the read right.
TEST(CrossProcess, ReadProcessMemoryReadsOnlyInsideTheExportedArena) {
    Child writer([](int in, int out) {
        auto& arena = platform::FrameArena::Own();
        if (!arena.Reserve(1 << 20)) return 1;
        auto* frame = static_cast<unsigned char*>(arena.Allocate(1000));
        if (frame == nullptr) return 2;
        // The pattern is i * 7 cut to a byte, so 37 gives 259 - 256 = 3. A copy that starts at the
        // wrong byte would show up.
        for (int i = 0; i < 1000; ++i) frame[i] = static_cast<unsigned char>(i * 7);
        HANDLE header = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, L"Holder");
        if (header == nullptr) return 3;
        // The offset is sent last, so when the parent has it the frame is filled and the "Holder"
        // mapping exists.
        WriteValue(out, arena.OffsetOf(frame));
        ReadValue(in);
        return 0;
    });
    const uint64_t offset = writer.Read();
    ASSERT_GE(offset, platform::FrameArena::kFirstOffset);
    // The writer holds the header mapping; we do not, and nobody holds another name.
    EXPECT_TRUE(platform::ProcessHoldsSharedObject(writer.Pid(), "map.Holder"));
    EXPECT_FALSE(platform::ProcessHoldsSharedObject(writer.Pid(), "map.Other"));
    EXPECT_FALSE(platform::ProcessHoldsSharedObject(getpid(), "map.Holder"));
    HANDLE process = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(writer.Pid()));
    ASSERT_NE(process, nullptr);
    unsigned char buffer[1000] = {};
    SIZE_T read = 0;
    ASSERT_TRUE(ReadProcessMemory(process, reinterpret_cast<LPCVOID>(offset), buffer, sizeof buffer, &read));
    EXPECT_EQ(read, sizeof buffer);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer[i], static_cast<unsigned char>(i * 7)) << i;

    struct Case {
        uint64_t offset;
        uint64_t size;
    };
    // Must equal the size the writer reserves, because the rows below are placed around this end.
    // A read of 16 at capacity - 8, for instance, would end 8 bytes past it.
    const uint64_t capacity = 1 << 20;
    // In the row with the huge size, offset + size wraps to offset - 9, which looks like a small
    // end inside the arena. A check that just compares that sum with the capacity would let it
    // through.
    const Case outside[] = {
        {0, 16},                      // offset 0 is "no frame"
        {1, 16},                      // before the first block
        {capacity - 8, 16},           // runs past the end
        {capacity, 1},                // just past the end
        {offset, ~uint64_t{0} - 8},   // a size that wraps around
        {uint64_t{1} << 40, 16},      // far outside
    };
    std::vector<unsigned char> big(64);
    for (const auto& c : outside) {
        // A value the call would not produce by itself, so the 0 expected below proves that the
        // count is written on failure too.
        read = 123;
        // At most 64 bytes are allocated, although one row asks for nearly 2^64. The range
        // therefore has to be refused before anything is copied.
        std::vector<unsigned char> target(std::min<uint64_t>(c.size, 64));
        EXPECT_FALSE(ReadProcessMemory(process, reinterpret_cast<LPCVOID>(c.offset), target.data(), c.size, &read))
            << c.offset << " " << c.size;
        EXPECT_EQ(GetLastError(), ERROR_PARTIAL_COPY);
        EXPECT_EQ(read, 0u);
    }
    // Without the right to read, nothing is read.
    HANDLE query = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(writer.Pid()));
    // The offset is the good one from above, so the missing PROCESS_VM_READ right is the sole
    // reason for the failure.
    EXPECT_FALSE(ReadProcessMemory(query, reinterpret_cast<LPCVOID>(offset), buffer, 16, &read));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The program's name, as the camera messages look it up.
    HMODULE module = nullptr;
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(process, &module, sizeof module, &needed));
    EXPECT_EQ(needed, sizeof(HMODULE));
    char name[260];
    ASSERT_GT(GetModuleBaseNameA(process, module, name, sizeof name), 0u);
    // The writer was forked and runs the same program, so its module name must match this
    // process's own executable.
    EXPECT_EQ(std::string(name), std::filesystem::path(platform::ExecutablePath()).filename().string());

    writer.Write(1);
    EXPECT_EQ(writer.Join(), 0);
    CloseHandle(query);
    CloseHandle(process);
}

// The process id is kept without asking the system each time; a forked child must still
// know its own, and read frames from its own arena, not its parent's.
TEST(CrossProcess, AForkedChildKnowsItsOwnIdAndReadsItsOwnArena) {
    // Asking before the fork matters: the child inherits whatever id is remembered here, and must
    // not go on using it.
    const DWORD parent = GetCurrentProcessId();
    ASSERT_EQ(parent, static_cast<DWORD>(getpid()));
    // Also done before the fork, so the child starts out with a parent arena that is already in
    // use.
    auto* parentFrame = static_cast<unsigned char*>(platform::FrameArena::Own().Allocate(16));
    ASSERT_NE(parentFrame, nullptr);
    std::memset(parentFrame, 0x11, 16);
    Child child([](int, int out) {
        if (GetCurrentProcessId() != static_cast<DWORD>(getpid())) return 1;
        auto* frame = static_cast<unsigned char*>(platform::FrameArena::Own().Allocate(16));
        if (frame == nullptr) return 2;
        std::memset(frame, 0x22, 16);
        unsigned char copy[16] = {};
        SIZE_T read = 0;
        const auto offset = platform::FrameArena::Own().OffsetOf(frame);
        // Reads through the process handle rather than the pointer. Bytes of 0x22 mean the read
        // reached the child's arena, while 0x11 would be the parent's frame.
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(uintptr_t{offset}), copy, 16, &read) ||
            copy[0] != 0x22 || copy[15] != 0x22)
            return 3;
        WriteValue(out, offset);
        return 0;
    });
    const uint64_t offset = child.Read();
    EXPECT_EQ(child.Join(), 0);
    EXPECT_NE(offset, ~uint64_t{0});
    EXPECT_EQ(GetCurrentProcessId(), parent);
    EXPECT_EQ(parentFrame[0], 0x11) << "the child wrote into an arena of its own";
    platform::FrameArena::Own().Free(parentFrame);
}

// A watched process is alive until it ends; then its folder goes and the id is free.
TEST(CrossProcess, AWatchedProcessIsAliveUntilItEnds) {
    Child child([](int in, int out) {
        // The call gives the child its process folder, without which there would be nothing for
        // the parent to watch. The parent waits for the 1 that follows.
        if (platform::OwnProcessDir().empty()) return 1;
        WriteValue(out, 1);
        ReadValue(in);
        return 0;
    });
    ASSERT_EQ(child.Read(), 1u);
    auto watch = platform::ProcessWatch::Open(child.Pid());
    ASSERT_TRUE(watch);
    EXPECT_TRUE(watch->Alive());
    EXPECT_EQ(watch->Dir(), platform::LiveProcessDir(child.Pid()));
    EXPECT_FALSE(platform::ProcessWatch::Open(getpid())) << "not this process";
    // Folder and id are saved while the child lives, for the checks after its end.
    const auto dir = watch->Dir();
    const pid_t pid = child.Pid();
    child.Write(1);
    EXPECT_EQ(child.Join(), 0);
    EXPECT_FALSE(watch->Alive());
    EXPECT_FALSE(platform::ProcessWatch::Open(pid));
    EXPECT_FALSE(std::filesystem::exists(dir)) << "the dead process's folder is removed";
}

TEST(CrossProcess, OpenProcessRefusesProcessesThatDoNotExistOrBelongToOthers) {
    Child child([](int, int) { return 0; });
    const pid_t pid = child.Pid();
    // The child must be collected first. Until then its id still exists in the system, and the
    // open could not report it as unknown.
    child.Join();
    // An id that does not exist gives ERROR_INVALID_PARAMETER, while a live process of another
    // user gives ERROR_ACCESS_DENIED below.
    EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    if (getuid() != 0) {  // root owns pid 1 and may open it: only meaningful for others
        EXPECT_EQ(OpenProcess(PROCESS_VM_READ, FALSE, 1), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

}  // namespace

namespace {

// The child unmaps its view but leaves the handle open, so the answer turning from true to false
// is due to the view alone. The parent shows the same the other way round, first with a bare
// handle and then with a view.
TEST(CrossProcess, AProcessHoldsAMappingOnlyWhileItHasAView) {
    Child child([](int in, int out) {
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 40, kMappingName);
        void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 40);
        WriteValue(out, view != nullptr ? 1 : 0);
        ReadValue(in);
        UnmapViewOfFile(view);
        WriteValue(out, 2);
        ReadValue(in);
        return 0;
    });
    ASSERT_EQ(child.Read(), 1u);
    const DWORD writer = static_cast<DWORD>(child.Pid());
    EXPECT_TRUE(platform::ProcessMapsNamedMapping(writer, kMappingName));
    EXPECT_FALSE(platform::ProcessMapsNamedMapping(writer, L"SOME_OTHER_MAPPING"));
    // A handle is not a view.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
    ASSERT_NE(mapping, nullptr);
    EXPECT_FALSE(platform::ProcessMapsNamedMapping(GetCurrentProcessId(), kMappingName));
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 40);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(platform::ProcessMapsNamedMapping(GetCurrentProcessId(), kMappingName));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    child.Write(0);
    // Waits for the 2 sent after the unmapping. Checking right after the Write could still find
    // the view in place.
    ASSERT_EQ(child.Read(), 2u);
    EXPECT_FALSE(platform::ProcessMapsNamedMapping(writer, kMappingName));
    EXPECT_FALSE(platform::ProcessMapsNamedMapping(0, kMappingName));
    child.Write(0);
}

// Directory order is not fixed, so the names are sorted. Two snapshots can then be compared with
// ==.
std::vector<std::string> RuntimeEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(platform::RuntimeDir()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += n + " ";
    return text;
}

// Readers killed with -9 leave their events, mutexes and FIFOs; a sweeper that died leaves
// a "dead.*" folder. The next process to register sweeps all of it, and keeps what live
// processes hold.
TEST(CrossProcess, WhatKilledProcessesLeaveIsSwept) {
    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, L"KeptEvent");
    ASSERT_NE(kept, nullptr);
    // Taken after the kept event exists, so its entries belong to the state that the sweep must
    // bring back.
    const auto before = RuntimeEntries();
    for (int round = 0; round < 3; ++round) {
        Child child([round](int, int out) {
            platform::OwnProcessDir();
            // Each round gets names of its own, from ReaderEvent0 to ReaderEvent2, so the
            // leftovers pile up rather than being reused.
            const std::wstring suffix = std::to_wstring(round);
            if (!CreateEventW(nullptr, FALSE, FALSE, (L"ReaderEvent" + suffix).c_str())) return 1;
            if (!CreateMutexW(nullptr, FALSE, (L"ReaderMutex" + suffix).c_str())) return 2;
            // Makes each killed child a holder of the live event as well. Its death must not take
            // the event away from this process.
            if (!OpenEventW(EVENT_ALL_ACCESS, FALSE, L"KeptEvent")) return 3;
            WriteValue(out, 1);
            pause();
            return 0;
        });
        ASSERT_EQ(child.Read(), 1u);
        child.Kill();
    }
    // The inner folder makes sure the sweep can remove a "dead.*" folder that is not empty.
    std::filesystem::create_directories(platform::RuntimeDir() / "dead.1.2.3" / "h");
    // Guards the test itself: without any leftovers the comparison after the sweep would prove
    // nothing.
    EXPECT_NE(RuntimeEntries().size(), before.size());

    // A new process registers (a forked child, whose own entries then go with its exit).
    Child sweeper([](int, int) { return platform::OwnProcessDir().empty() ? 1 : 0; });
    const std::string own = "proc." + std::to_string(sweeper.Pid());
    EXPECT_EQ(sweeper.Join(), 0);
    std::vector<std::string> after = RuntimeEntries();
    // The sweeper's own folder may still be listed after its exit and is not what is tested, so it
    // is left out.
    after.erase(std::remove(after.begin(), after.end(), own), after.end());
    EXPECT_EQ(after, before) << Joined(after);
    // The event that lives on kept its FIFOs: it still wakes waiters.
    ASSERT_TRUE(SetEvent(kept));
    EXPECT_EQ(WaitForSingleObject(kept, 0), WAIT_OBJECT_0);
    CloseHandle(kept);
}

size_t CountStartingWith(const std::vector<std::string>& names, const std::string& prefix) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test
    // that does not search the rest.
    return static_cast<size_t>(
        std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
}

// A named event needs one FIFO, for waiters that poll; its resets wake the futex alone.
TEST(CrossProcess, ANamedEventMakesOneFifoAndTakesItAwayWithIt) {
    // Registers this process before the first snapshot, so its folder does not show up as a
    // difference later.
    ASSERT_FALSE(platform::OwnProcessDir().empty());
    const auto before = RuntimeEntries();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"OneFifoEvent");
    ASSERT_NE(event, nullptr);
    const auto with = RuntimeEntries();
    EXPECT_EQ(CountStartingWith(with, "evtw."), CountStartingWith(before, "evtw.") + 1) << Joined(with);
    EXPECT_EQ(CountStartingWith(with, "evtr."), 0u) << Joined(with);

    // Another process sets it and waits for its reset while this one polls it with a local object.
    Child setter([](int in, int) {
        HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"OneFifoEvent");
        if (opened == nullptr) return 1;
        // ReadValue blocks until the parent's 1 arrives, and the event is set after that. The wait
        // below it then ends when the parent's wait takes the signal.
        if (ReadValue(in) != 1 || !SetEvent(opened)) return 2;
        return platform::WaitForEventsReset(std::span<const HANDLE>(&opened, 1), 10000) == WAIT_OBJECT_0 ? 0 : 3;
    });
    HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE both[] = {local, event};
    setter.Write(1);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10000), WAIT_OBJECT_0 + 1);  // takes the auto-reset event
    const std::string setterDir = "proc." + std::to_string(setter.Pid());
    EXPECT_EQ(setter.Join(), 0);
    CloseHandle(local);
    // Both processes have to let go of the event before the listing. The setter has already ended,
    // and this closes the last handle.
    CloseHandle(event);
    std::vector<std::string> after = RuntimeEntries();
    after.erase(std::remove(after.begin(), after.end(), setterDir), after.end());
    EXPECT_EQ(after, before) << Joined(after);
}

// Reset FIFOs of older versions, left by processes that died, go with the next sweep.
TEST(CrossProcess, ResetFifosThatOlderVersionsLeftAreSwept) {
    // Supplies an id that belonged to a real process and is dead once joined, so the FIFO named
    // after it counts as left behind.
    Child gone([](int, int) { return 0; });
    const std::string dead = std::to_string(gone.Pid());
    ASSERT_EQ(gone.Join(), 0);
    // Taken before the FIFO is made, so the lists match again only if the sweep removes it.
    const auto before = RuntimeEntries();
    const auto fifo = platform::RuntimeDir() / ("evtr." + dead + ".1.0a1b2c3d");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    Child sweeper([](int, int) { return platform::OwnProcessDir().empty() ? 1 : 0; });
    const std::string own = "proc." + std::to_string(sweeper.Pid());
    EXPECT_EQ(sweeper.Join(), 0);
    std::vector<std::string> after = RuntimeEntries();
    after.erase(std::remove(after.begin(), after.end(), own), after.end());
    EXPECT_EQ(after, before) << Joined(after);
}

// A process that ends with exit() removes its folder and its objects.
TEST(CrossProcess, AProcessThatExitsCleanlyLeavesNothingBehind) {
    const auto before = RuntimeEntries();
    Child child([](int, int out) {
        platform::OwnProcessDir();
        if (!CreateEventW(nullptr, FALSE, FALSE, L"ExitEvent")) return 1;
        // The mutex is created already owned, so the exit also has to cope with one that is still
        // locked.
        if (!CreateMutexW(nullptr, TRUE, L"ExitMutex")) return 2;
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, L"ExitMapping");
        if (!mapping || !MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) return 3;
        WriteValue(out, 1);
        // std::exit runs the exit handlers, unlike the SIGKILL in the tests above, so the child
        // can clean up after itself with no sweep by another process.
        std::exit(0);  // handles still open, as a program that returns from main
    });
    ASSERT_EQ(child.Read(), 1u);
    EXPECT_EQ(child.Join(), 0);
    // The child's folder is not filtered out here as it is after a sweep: it must be gone too.
    EXPECT_EQ(RuntimeEntries(), before) << Joined(RuntimeEntries());
}

}  // namespace
