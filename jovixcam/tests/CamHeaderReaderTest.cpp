// The frame hand-over header as a reader sees it: no header, one too small to be a header,
// one of another kind, and headers that name no writer, an ended writer, this process and
// a live writer in another process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "jovixcam/CamHeaderReader.h"
#include "jovixcam/CamMessages.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Thread.h"
#include "platform/registry/Registry.h"
#include "testing/ForkedChild.h"

namespace {

using testing_support::ForkedChild;

// Tests the reader of the shared frame header from the writer's side. For each table row the first
// test picks a process id, creates the named mapping, fills in a header and checks what the reader
// reports, from opening through watching the writer to closing. The enum says which process the
// header names, which decides whether watching can succeed. The second test goes through the
// registry instead, storing a frame duration and reading it back.
enum class Named { kNoWriter, kThisProcess, kLiveProcess, kEndedProcess };

// A registered process that lives until it is killed.
int LiveWriter(int, int out) {
    // Asking for the process directory registers the child; the 1 tells the test that this worked
    // and that the id can be used.
    ForkedChild::WriteValue(out, platform::OwnProcessDir().empty() ? 0 : 1);
    for (;;) pause();
}

TEST(CamHeaderReaderTest, ReadsTheHeaderAndWatchesTheWriterItNames) {
    struct Case {
        const char* name;
        DWORD mappingBytes;  // 0: no mapping at all
        std::int32_t kind;
        Named writer;
        // Open, IsOpen and Read must all give this same answer.
        bool opens;
        // Follows the header's kind and not its writer: a header naming process 0 still counts as
        // published.
        bool published;
        // Independent of the kind, since WatchWriter gets only the process id: the row of kind 7
        // still finds this process alive.
        bool writerLives;
    };
    const Case cases[] = {
        {"no header", 0, CamFrameHeader::kKind, Named::kThisProcess, false, false, false},
        {"a mapping too small for a header", 24, CamFrameHeader::kKind, Named::kThisProcess, false, false, false},
        {"a header of another kind", sizeof(CamFrameHeader), 7, Named::kThisProcess, true, false, true},
        {"a header that names no writer", sizeof(CamFrameHeader), CamFrameHeader::kKind, Named::kNoWriter, true, true,
         false},
        {"a writer that has ended", sizeof(CamFrameHeader), CamFrameHeader::kKind, Named::kEndedProcess, true, true,
         false},
        {"this process as the writer", sizeof(CamFrameHeader), CamFrameHeader::kKind, Named::kThisProcess, true, true,
         true},
        {"a live writer in another process", sizeof(CamFrameHeader), CamFrameHeader::kKind, Named::kLiveProcess, true,
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ForkedChild> child;
        DWORD writer = 0;
        switch (c.writer) {
            case Named::kNoWriter:
                break;
            case Named::kThisProcess:
                writer = GetCurrentProcessId();
                break;
            case Named::kLiveProcess:
                child = std::make_unique<ForkedChild>(LiveWriter);
                ASSERT_EQ(child->Read(), 1u);
                writer = static_cast<DWORD>(child->Pid());
                break;
            case Named::kEndedProcess: {
                // The child registers, exits with 0 and is joined before its id is used, so the
                // header names a process that did exist but has ended.
                ForkedChild ended([](int, int) { return platform::OwnProcessDir().empty() ? 1 : 0; });
                ASSERT_EQ(ended.Join(), 0);
                writer = static_cast<DWORD>(ended.Pid());
                break;
            }
        }
        HANDLE mapping = nullptr;
        CamFrameHeader* published = nullptr;
        if (c.mappingBytes != 0) {
            mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, c.mappingBytes,
                                         kCamMappingName);
            ASSERT_NE(mapping, nullptr);
            // A smaller mapping exists under the name but gets no header, and published stays
            // null.
            if (c.mappingBytes >= sizeof(CamFrameHeader)) {
                published = static_cast<CamFrameHeader*>(
                    MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CamFrameHeader)));
                ASSERT_NE(published, nullptr);
                *published = CamFrameHeader{c.kind, 320, 240, 0, 400000, 4096, 320 * 240 * 3, writer, 0};
            }
        }

        CCamHeaderReader reader;
        EXPECT_EQ(reader.Open(), c.opens);
        EXPECT_EQ(reader.IsOpen(), c.opens);
        CamFrameHeader header{};
        EXPECT_EQ(reader.Read(header), c.opens);
        if (c.opens) {
            EXPECT_EQ(CCamHeaderReader::IsPublished(header), c.published);
            EXPECT_EQ(header.width, 320);
            EXPECT_EQ(header.height, 240);
            EXPECT_EQ(header.processId, writer);
            EXPECT_EQ(reader.WatchWriter(header.processId), c.writerLives);
            // A failed watch leaves no writer behind: the id reads 0, even where the header named
            // an ended process.
            EXPECT_EQ(reader.Writer(), c.writerLives ? writer : 0u);
            EXPECT_EQ(reader.WriterAlive(), c.writerLives);
            // Every read is a fresh copy of what the writer has written since.
            ASSERT_NE(published, nullptr);
            // Written through the test's own view after the reader opened, so the second Read has
            // to go back to the shared memory.
            published->time = 800000;
            ASSERT_TRUE(reader.Read(header));
            EXPECT_EQ(header.time, 800000);
        }
        if (child) {
            // Only the live-writer row has a child. Its end must show without another WatchWriter
            // call, and Join makes sure it has ended before the reader is asked.
            child->Kill();
            child->Join();
            EXPECT_FALSE(reader.WriterAlive()) << "the writer has ended";
            EXPECT_EQ(reader.Writer(), writer) << "it stays the one watched until the reader lets go";
        }
        // Also runs in the rows where Open failed, so closing a reader that never opened has to
        // work.
        reader.Close();
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.Writer(), 0u);
        EXPECT_FALSE(reader.WriterAlive());

        // The name must be free before the next row. CreateFileMappingW returns an existing object
        // of the same name with its old size, so a leftover 24-byte mapping would break the
        // full-size rows after it.
        if (published != nullptr) UnmapViewOfFile(published);
        if (mapping != nullptr) CloseHandle(mapping);
    }
}

// The frame duration the writer said: a 64-bit "source sample", or none.
TEST(CamHeaderReaderTest, ReadsTheFrameDurationTheWriterSaid) {
    struct Case {
        const char* name;
        DWORD type;  // 0: no value
        std::int64_t value;
        DWORD bytes;
        // 0 stands for no duration said.
        std::int64_t said;
    };
    // Durations are in units of 100 ns: 10,000,000 / 30 gives 333333. The last row stores a
    // plausible number as a 4-byte REG_DWORD, so it is the value's form that gets it refused.
    const Case cases[] = {
        {"none said", 0, 0, 0, 0},
        {"30 frames a second", REG_QWORD, 333333, 8, 333333},
        {"a value of the wrong size", REG_DWORD, 400000, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        // Clears what an earlier row or run stored, which the first row depends on. The result is
        // ignored because the value may not exist.
        RegDeleteValue(key, L"source sample");
        if (c.type != 0)
            RegSetValueEx(key, L"source sample", 0, c.type, reinterpret_cast<const BYTE*>(&c.value), c.bytes);
        RegCloseKey(key);
        EXPECT_EQ(CCamHeaderReader::SaidFrameDuration(), c.said);
    }
}

}  // namespace
