// dezodu-demo-setup: makes a demo account on a web service and leaves this user's settings
// as a user who signed up there would have them, so that the next `dezodu` logs in by itself
// with the chosen camera. scripts/run uses it with settings folders of its own.
//
//   dezodu-demo-setup --server URL --user NAME [--camera NAME]      (the password on standard input)
//                     [--music-folder DIR] [--musicbrainz URL] [--show-library]
//
// The music options leave the music library as a user who chose a music folder would have
// it: the folder to index, the MusicBrainz server that identifies its tracks (scripts/run's
// loopback stand-in; without the option the public service is used) and the library window
// shown at start.
//
// The account is made through the service's sign-up call, as the sign-up dialog makes it; a
// name that is taken is kept (its password must be the one given). The password is read from
// standard input, never from the command line, and stored as the login dialog stores a
// remembered password (protected for this user).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/CommandLine.h"
#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/app/OwnCamera.h"
#include "jovixserv/app/Versions.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/client/RegistrationInfo.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/capture/ComponentsCheck.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/com/Apartment.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/kernel/Time.h"
#include "platform/user/User.h"

namespace {

constexpr const char* kProgram = "dezodu-demo-setup";
constexpr DWORD kClientStartMs = 10000;

int Failure(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return cli::kExitFailure;
}

// Signs `user` up on the service in the settings; empty when done or the name is taken.
std::string SignUp(const std::string& user, const std::string& password) {
    CClientHost client(::GetDesktopWindow(), CSoapDispatchDriver::Factory({}));
    client.WaitUntilReady(kClientStartMs);
    std::string failure;
    if (client.Connect() != S_OK) {
        failure = "cannot reach the web service at " + GetServerAddress();
    } else {
        RegistrationInfo info;
        info.texts[RegistrationInfo::UserName] = user;
        info.texts[RegistrationInfo::Password] = password;
        info.texts[RegistrationInfo::FirstName] = "Demo";
        info.texts[RegistrationInfo::LastName] = "User";
        info.texts[RegistrationInfo::Email] = user + "@example.org";
        std::int32_t answer = -1;
        const HRESULT hr = client.Register(info, &answer);
        if (FAILED(hr)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
            failure = std::string("the sign-up failed (") + code + ")";
        }
        else if (answer != 0)
            std::printf("%s: the account %s exists already and is kept\n", kProgram, user.c_str());
    }
    client.Shutdown();
    return failure;
}

// The index of the camera `name` in the program's camera list, or -1 (the names are printed).
int CameraIndex(const std::string& name) {
    std::unique_ptr<CComponentsCheck> components;
    std::unique_ptr<CDeviceList> list;
    if (FAILED(CComponentsCheck::Create(&components)) ||
        FAILED(CDeviceList::Create(components.get(), &list)) ||
        FAILED(list->Enumerate(CLSID_VideoInputDeviceCategory)))
        return -1;
    CDeviceList& devices = *list;
    RemoveOwnCamera(devices);
    for (int i = 0; i < devices.GetCount(); ++i)
        if (devices.GetAt(i)->name == name) return i;
    std::fprintf(stderr, "%s: no camera \"%s\"; the cameras are:\n", kProgram, name.c_str());
    for (int i = 0; i < devices.GetCount(); ++i) std::fprintf(stderr, "  %s\n", devices.GetAt(i)->name.c_str());
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, user, camera = "Dezodu Test Camera", musicFolder, musicBrainz;
    bool showLibrary = false;
    cli::CommandLine line(kProgram,
                          {"--server URL --user NAME [--camera NAME] [--music-folder DIR] [--musicbrainz URL] "
                           "[--show-library]"},
                          "Makes a demo account on the web service at URL (the password is read from standard "
                          "input) and stores this user's settings so that dezodu logs in to it by itself with the "
                          "camera NAME.");
    line.Text("--server", "URL", "the web service's address (http://127.0.0.1:PORT)", server)
        .Text("--user", "NAME", "the account's user name", user)
        .Text("--camera", "NAME", "the camera dezodu uses (default \"" + camera + "\")", camera)
        .Text("--music-folder", "DIR", "the music folder the music library indexes", musicFolder)
        .Text("--musicbrainz", "URL", "the MusicBrainz server that identifies the tracks (default the public one)",
              musicBrainz)
        .Flag("--show-library", "show the music library window at start", showLibrary)
        .Note("Exit status: 0 done, 1 the service or the camera failed, 2 usage error.");
    if (auto code = line.Parse(argc, argv)) return *code;
    if (server.empty() || user.empty()) return line.UsageError("give --server URL and --user NAME");
    std::string password;
    if (!std::getline(std::cin, password) || password.empty())
        return Failure("no password on standard input");

    CoInitialize(nullptr);
    int status = 0;
    if (!RegSetString(kServerAddressValue, server.c_str()) || !RegSetString(kWebsiteValue, server.c_str())) {
        status = Failure("cannot write the settings");
    } else if (const std::string failure = SignUp(user, password); !failure.empty()) {
        status = Failure(failure);
    } else if (const int index = CameraIndex(camera); index < 0) {
        status = cli::kExitFailure;
    } else {
        // A user of this version who signed up, remembered the password and chose the camera.
        const bool stored = RegSetString(kVersionValue, kProgramVersion) &&
                            RegSetString(kUserValue, ScrambleString(user).c_str()) &&
                            RegSetProtectedString(kPasswordValue, ScrambleString(password)) &&
                            RegSetString(kAutologValue, "true") && RegSetString(kReducedValue, "false") &&
                            RegSetString(kCameraValue, std::to_string(index).c_str()) &&
                            (musicFolder.empty() ||
                             RegSetString(CLibraryDlg::kLibraryPathValue, musicFolder.c_str())) &&
                            (musicBrainz.empty() ||
                             RegSetString(CMusicBrainzService::kServerSetting, musicBrainz.c_str())) &&
                            (!showLibrary || RegSetFlag(kShowLibraryValue, true));
        if (!stored)
            status = Failure("cannot write the settings");
        else
            std::printf("%s: account %s on %s, camera %d \"%s\"\n", kProgram, user.c_str(), server.c_str(), index,
                        camera.c_str());
    }
    CoUninitialize();
    return status;
}
