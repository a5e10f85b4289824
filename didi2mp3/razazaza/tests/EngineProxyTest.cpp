// A worker thread reads and changes the library's records through the proxies while
// the records stay on the thread that made them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "didi2mp3/razazaza/EngineProxy.h"
#include "didi2mp3/razazaza/tests/LibraryFixture.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/Marshal.h"
#include "platform/user/tests/TestWindow.h"

using namespace testing_support;

// Unmarshalling, get_Item and put_DidiServerID each store their HRESULT in workerResult, and a
// failure skips the steps after it, so the final S_OK needs all three to succeed.
TEST(EngineProxy, AWorkerReadsAndChangesRecordsOnTheOwnerThread) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        // The inner scope releases the records before CoUninitialize runs.
        auto records = MakeRecords();
        auto first = MakeRecord(TrackId(kUuid1), L"One", L"", L"", 10, L"/music/one.mp3");
        auto second = MakeRecord(TrackId(kUuid2), L"Two", L"", L"", 20, L"/music/two.mp3");
        ASSERT_EQ(records->Add(first), S_OK);
        ASSERT_EQ(records->Add(second), S_OK);
        IStream* stream = nullptr;
        // The stream carries the interface to the worker, where CoGetInterfaceAndReleaseStream
        // also releases the stream, so this thread does not.
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IRecords, static_cast<IRecords*>(records.p), &stream),
                  S_OK);

        const std::thread::id owner = std::this_thread::get_id();
        std::atomic<bool> done{false};
        HRESULT workerResult = E_FAIL;
        bool gotProxy = false;
        LONG count = 0;
        std::wstring fileName;
        std::thread worker([&] {
            IRecords* remote = nullptr;
            workerResult = CoGetInterfaceAndReleaseStream(stream, IID_IRecords, reinterpret_cast<void**>(&remote));
            if (SUCCEEDED(workerResult)) {
                // A different pointer shows that the worker holds a proxy and not the collection
                // itself.
                gotProxy = remote != static_cast<IRecords*>(records.p);
                remote->get_Count(&count);
                IRecord* record = nullptr;
                // Indexes start at 0, so 1 is the second record, as the expected file name shows.
                workerResult = remote->get_Item(1, &record);
                if (SUCCEEDED(workerResult)) {
                    CComBSTR name;
                    record->get_FileName(&name);
                    fileName.assign(name.m_str, name.Length());
                    workerResult = record->put_DidiServerID(42);
                    record->Release();
                }
                remote->Release();
            }
            done = true;
        });
        // The owner has to pump while the worker runs: the proxied calls are carried out on this
        // thread, and joining first would leave the two threads waiting for each other.
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_EQ(workerResult, S_OK);
        EXPECT_TRUE(gotProxy);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(fileName, L"/music/two.mp3");
        // Read straight from the record, without a proxy: the put reached the very object in the
        // library, and the first record kept its 0.
        EXPECT_EQ(second->Info().DidiServerID, 42);
        EXPECT_EQ(first->Info().DidiServerID, 0);
        EXPECT_EQ(std::this_thread::get_id(), owner);
    }
    CoUninitialize();
}
