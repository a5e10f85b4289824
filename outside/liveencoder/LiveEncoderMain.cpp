// The live encoder ("broadcast.dll" in the main program's "encoder" folder): started with
// "/p" and the path of its profile as two arguments, it shows its main window and publishes
// to the profile's RTMP address when its Start button is pressed. It reads nothing else of
// its command line; it ends when its window's thread gets WM_QUIT.
#include <cstdio>
#include <string>

#include "outside/liveencoder/EncoderProfile.h"
#include "outside/liveencoder/EncoderWindow.h"
#include "platform/com/Apartment.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "/p") {
        std::fprintf(stderr, "usage: broadcast.dll /p PROFILE\n");
        return 2;
    }
    const HRESULT initialised = CoInitialize(nullptr);
    EncoderProfile profile;
    std::string error;
    LoadEncoderProfile(argv[2], profile, error);
    int code = 1;
    {
        CEncoderWindow window;
        if (window.Create(profile, error)) code = window.Run();
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    return code;
}
