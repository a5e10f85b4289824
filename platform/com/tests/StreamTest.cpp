/*
 * Checks streams that keep their bytes in a global memory block: writing past its end, seeking,
 * short reads, cloning, and who frees the block. The second argument of CreateStreamOnHGlobal
 * decides the last point. With FALSE the block outlives the stream and the test frees it; with
 * TRUE it goes away with the stream's last reference.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

namespace {

LARGE_INTEGER At(LONGLONG offset) {
    LARGE_INTEGER value{};
    value.QuadPart = offset;
    return value;
}

}  // namespace

TEST(HGlobalStream, WritesReadsSeeksAndGrowsItsBlock) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(memory, nullptr);
    {
        // The inner scope releases the stream and its clone before the block is looked at again.
        CComPtr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, &stream), S_OK);
        HGLOBAL behind = nullptr;
        ASSERT_EQ(GetHGlobalFromStream(stream, &behind), S_OK);
        EXPECT_EQ(behind, memory);

        const char text[] = "0123456789abcdefghijklmnopqrstuvwxyz";  // longer than the block
        ULONG written = 0;
        ASSERT_EQ(stream->Write(text, sizeof text, &written), S_OK);
        // 36 characters and the terminating null make 37 bytes, so the 16-byte block has to grow.
        EXPECT_EQ(written, sizeof text);
        EXPECT_GE(GlobalSize(memory), sizeof text);

        ULARGE_INTEGER position{};
        ASSERT_EQ(stream->Seek(At(10), STREAM_SEEK_SET, &position), S_OK);
        EXPECT_EQ(position.QuadPart, 10u);
        char buffer[64] = {};
        ULONG read = 0;
        ASSERT_EQ(stream->Read(buffer, 5, &read), S_OK);
        EXPECT_EQ(read, 5u);
        // The digits fill offsets 0 to 9, so offset 10 is the letter a.
        EXPECT_EQ(std::string(buffer, 5), "abcde");
        // Two before the end is 37 - 2 = 35, which leaves the z and the null to read.
        ASSERT_EQ(stream->Seek(At(-2), STREAM_SEEK_END, nullptr), S_OK);
        ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
        EXPECT_EQ(read, 2u);  // short read at the end
        EXPECT_EQ(stream->Seek(At(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);

        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(stat.cbSize.QuadPart, sizeof text);

        CComPtr<IStream> clone;
        ASSERT_EQ(stream->Clone(&clone), S_OK);
        // A clone shares the bytes but has a seek position of its own, which is set here before
        // reading.
        ASSERT_EQ(clone->Seek(At(0), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(clone->Read(buffer, 3, &read), S_OK);
        EXPECT_EQ(std::string(buffer, 3), "012");
    }
    // Not freed with the stream: the bytes are still there.
    auto* bytes = static_cast<const char*>(GlobalLock(memory));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, "0123", 4), 0);
    GlobalUnlock(memory);
    EXPECT_EQ(GlobalFree(memory), nullptr);
}

TEST(HGlobalStream, NewBlockIsFreedWithTheStream) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    HGLOBAL memory = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
    EXPECT_GT(GlobalSize(memory), 0u);
    stream->Release();
    EXPECT_EQ(GlobalSize(memory), 0u);  // no longer a live block
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}
