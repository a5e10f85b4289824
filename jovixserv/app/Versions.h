// Version texts as the program and the web service write them ("2.87"): compared by their
// dotted components as numbers, so "2.100" is newer than "2.87" and "10.0" newer than
// "2.87", while "2.9" is older than "2.87" (and than "2.78"). A missing component counts as 0 ("2.87" equals "2.87.0"); a component is the
// number its leading digits make (none: 0).
#pragma once

#include <string_view>

// This program's version, stored in the registry value version.
inline constexpr char kProgramVersion[] = "2.87";
// Settings from versions before this one are stale: the Didi data folder is purged.
inline constexpr char kOldestCurrentVersion[] = "2.78";

// Negative, zero or positive as `a` is older than, equal to or newer than `b`.
int CompareVersions(std::string_view a, std::string_view b);

// True when `stored` (the registry value version) is not empty and not older than 2.78.
bool IsStoredVersionCurrent(std::string_view stored);

enum class UpdateOffer { None, Mandatory, Optional };
// The offer the service's answer makes: the mandatory update when its version is newer
// than this program's, else the optional one when that is newer, else none.
UpdateOffer DecideUpdate(std::string_view mandatoryVersion, std::string_view optionalVersion);
