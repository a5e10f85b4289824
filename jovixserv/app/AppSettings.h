// The main program's own settings (values of the application key) and their defaults.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

// Value names of the application key.
inline constexpr char kUserValue[] = "user";
inline constexpr char kPasswordValue[] = "password";
inline constexpr char kCameraValue[] = "camera";
inline constexpr char kAutologValue[] = "autolog";
inline constexpr char kAutostartValue[] = "autostart";
inline constexpr char kReducedValue[] = "reduced";
// "show_library": "true" shows the music library window at start (nothing writes it).
inline constexpr char kShowLibraryValue[] = "show_library";
inline constexpr char kFacetrackingDisableValue[] = "facetracking_disable";
inline constexpr char kVersionValue[] = "version";
// The recording dialog's choices: "AVI" or "MP3", each format's last file, the audio device.
inline constexpr char kCaptureSourceValue[] = "CaptureSource";
inline constexpr char kCaptureAviPathValue[] = "CaptureTargetFilePathAVI";
inline constexpr char kCaptureMp3PathValue[] = "CaptureTargetFilePathMP3";
inline constexpr char kCaptureAudioDeviceValue[] = "CaptureAudioDevice";
// "website": the address of the web site with the help and account pages (scheme, host and
// port, no path); default the local service.
inline constexpr char kWebsiteValue[] = "website";
// "autostart_wait_seconds": how long a start by the desktop session waits before it looks
// for another instance (0 to 3600, default 120).
inline constexpr char kAutostartWaitValue[] = "autostart_wait_seconds";
constexpr DWORD kDefaultAutostartWaitSeconds = 120;

// The live broadcast's account (dialog 105): user name, password (sealed, empty unless
// remembered), channel and "yes" or "no" for remembering the password.
inline constexpr char kBroadcastUsernameValue[] = "BroadcastUsername";
inline constexpr char kBroadcastPasswordValue[] = "BroadcastPassword";
inline constexpr char kBroadcastChannelValue[] = "BroadcastChannel";
inline constexpr char kBroadcastPasswordRememberValue[] = "BroadcastPasswordRemember";
// "broadcast_host": the streaming service's ingest host (and port) in the RTMP address;
// default kDefaultBroadcastHost. "streaming_site": the address of the streaming service's web
// site, where its sign-up page is (scheme, host and port); default the web site.
inline constexpr char kBroadcastHostValue[] = "broadcast_host";
inline constexpr char kStreamingSiteValue[] = "streaming_site";
inline constexpr char kDefaultBroadcastHost[] = "127.0.0.1:1935";
// "community_site": the address of the community site, whose start page shows the users who
// are live (scheme, host and port); default the web site.
inline constexpr char kCommunitySiteValue[] = "community_site";

// The web site's address, trailing slashes dropped.
std::string GetWebsiteAddress();
// The community site's and the streaming service's web site's addresses, trailing slashes
// dropped.
std::string GetCommunitySiteAddress();
std::string GetStreamingSiteAddress();
// The host name of that address: no scheme, user, port or path.
std::string GetWebsiteHost();
DWORD GetAutostartWaitMs();
std::string GetBroadcastHost();
// "true" is the only text that counts as true.
bool RegGetFlag(const char* name);
bool RegSetFlag(const char* name, bool value);
