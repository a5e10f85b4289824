// A window to own the capture graph, fake cameras with chosen capability tables, and the
// moniker of a named video input device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jovixserv/engine/capture/ComponentsCheck.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/dshow/CaptureStream.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/user/User.h"

// A camera that keeps the last type given to SetFormat.
class CFakeCamera : public CSource {
public:
    class Stream : public CCaptureStream {
    public:
        Stream(CFakeCamera* filter, std::vector<CaptureCapability> caps, const CMediaType& initial)
            : CCaptureStream(L"Fake stream", nullptr, filter, L"Capture", std::move(caps), initial) {}
        HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override {
            // Recorded and counted before the base class judges the type, so rejected types show
            // up too. A null type raises the count but leaves lastSet as it was.
            if (type != nullptr) lastSet = *type;
            ++setCount;
            return CCaptureStream::SetFormat(type);
        }
        // S_FALSE is the base classes' signal for end of stream, so this camera delivers no
        // frames.
        HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
        CMediaType lastSet;
        int setCount = 0;
    };

    CFakeCamera(std::vector<CaptureCapability> caps, const CMediaType& initial)
        : CSource(L"Fake camera", nullptr, GUID_NULL, nullptr) {
        // A source stream adds itself to the filter it is given, and CSource deletes its streams
        // when destroyed; the raw pointer is valid only while the camera lives.
        stream = new Stream(this, std::move(caps), initial);
    }
    Stream* stream;
};

class CaptureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CComponentsCheck::Create(&check), S_OK);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"CaptureGraphOwner";
        // The result is ignored because the class stays registered for the process and a later
        // test's call fails; creating the window is the real test.
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, L"CaptureGraphOwner", L"Doviv", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // Registrations outlast the fixture object, so each is revoked here to keep its device out
        // of the next test's list.
        for (DWORD cookie : cookies) platform::RevokeVideoInputDevice(cookie);
        // TearDown also runs after a failed assertion in SetUp, when there may be no window.
        if (window != nullptr) DestroyWindow(window);
    }

    // Lists a device for this process whose filter `make` creates.
    void AddDevice(const wchar_t* name, const wchar_t* displayName, std::function<HRESULT(IBaseFilter**)> make) {
        platform::VideoInputDevice device;
        device.friendlyName = name;
        device.displayName = displayName;
        device.create = std::move(make);
        cookies.push_back(platform::RegisterVideoInputDevice(std::move(device)));
    }

    // A fake camera device; `camera` receives the object each time the device is bound.
    void AddFakeCamera(const wchar_t* name, std::vector<CaptureCapability> caps, const CMediaType& initial,
                       CFakeCamera** camera) {
        // Captures the table and type by value because it runs later, at binding. The caller's
        // `camera` variable must still exist then; Detach passes the filter's reference to the
        // binder.
        AddDevice(name, L"@device:sw:fake", [caps, initial, camera](IBaseFilter** filter) {
            *filter = testing_support::MakeFilter(camera, caps, initial).Detach();
            return S_OK;
        });
    }

    CComPtr<IMoniker> MonikerOf(const char* name) {
        std::unique_ptr<CDeviceList> list;
        EXPECT_EQ(CDeviceList::Create(check.get(), &list), S_OK);
        // A fatal ASSERT cannot be used in a function that returns a value, hence this explicit
        // exit.
        if (!list) return nullptr;
        EXPECT_EQ(list->Enumerate(CLSID_VideoInputDeviceCategory), S_OK);
        // The returned pointer holds its own reference, so the moniker outlives the local list.
        // Null means no device had exactly that name.
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetAt(i)->name == name) return list->GetAt(i)->moniker;
        return nullptr;
    }

    std::unique_ptr<CComponentsCheck> check;
    HWND window = nullptr;
    std::vector<DWORD> cookies;
};
