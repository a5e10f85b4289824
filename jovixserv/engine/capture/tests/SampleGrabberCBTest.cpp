#include "jovixserv/engine/capture/SampleGrabberCB.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SampleGrabberCB, BlackensTheStripMarkerOnly) {
    CSampleGrabberCB callback;
    std::vector<BYTE> frame(320 * 240 * 3, 0xAB);
    ASSERT_EQ(callback.BufferCB(0.0, frame.data(), static_cast<long>(frame.size())), S_OK);
    const size_t first = 320 * 6 + 12;  // pixel 4 of the third row
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(frame[i], (i >= first && i < first + 96) ? 0 : 0xAB) << i;
}

TEST(SampleGrabberCB, ShortBufferIsLeftAlone) {
    CSampleGrabberCB callback;
    callback.SetWidth(320);
    std::vector<BYTE> frame(320 * 6 + 12 + 95, 0xAB);
    EXPECT_EQ(callback.BufferCB(0.0, frame.data(), static_cast<long>(frame.size())), S_OK);
    for (BYTE b : frame) EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(callback.BufferCB(0.0, nullptr, 100), E_POINTER);
}

TEST(SampleGrabberCB, NotReferenceCounted) {
    CSampleGrabberCB callback;
    EXPECT_EQ(callback.AddRef(), 2u);
    EXPECT_EQ(callback.Release(), 1u);
    void* object = nullptr;
    EXPECT_EQ(callback.QueryInterface(IID_ISampleGrabberCB, &object), S_OK);
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&callback));
    EXPECT_EQ(callback.QueryInterface(IID_IMediaSample, &object), E_NOINTERFACE);
}
