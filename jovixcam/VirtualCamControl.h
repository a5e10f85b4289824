// IVirtualCamControl: asks the main program to open the settings dialogs of the real
// camera behind the virtual one. The filter and its pin implement it.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr IID IID_IVirtualCamControl = {
    0x74771874, 0xCEB0, 0x440B, {0x8F, 0x83, 0x6F, 0x79, 0x64, 0xD9, 0x99, 0x7C}};

struct IVirtualCamControl : IUnknown {
    // Sends the dialog bit to the owner window (when there is one); always S_OK.
    virtual HRESULT STDMETHODCALLTYPE OpenDeviceDialog(DWORD dialog) = 0;
    // The dialog bits the current real camera offers: S_OK, or S_FALSE with 0 without an owner window.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceDialogs(DWORD* mask) = 0;

protected:
    ~IVirtualCamControl() = default;
};
