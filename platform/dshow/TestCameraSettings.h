// The test camera's settings, under HKEY_CURRENT_USER "Software\Dezodu\TestCamera":
//   "Enabled" (REG_DWORD, default 1): list the test camera among the video input devices;
//   "Picture" (REG_SZ, default empty): a PNG file to animate instead of the built-in face;
//   "Motion"  (REG_DWORD, default 1): 0 shows the picture still, 1 moves and scales it slowly.
#pragma once

#include <string>

class TestCameraSettings {
public:
    bool enabled = true;
    std::wstring picture;
    bool motion = true;

    static TestCameraSettings Load();
    // Writes all three values; false when the key cannot be written.
    bool Save() const;
};
