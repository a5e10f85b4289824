// Geographic information: the nations the system knows and the user's own. The list is ISO
// 3166-1 from Debian's iso-codes (platform/kernel/CountryList.h); a nation's GEOID is its ISO
// numeric code (Austria 40), names are the English ones whatever the language asked for.
// The user's nation is the territory of the locale (de_AT.UTF-8: Austria).
//
// Only the nation class is known: EnumSystemGeoID enumerates the nations in alphabetical
// order of their friendly names; there are no regions. GetGeoInfo returns the number of
// characters written including the terminating zero (bytes of UTF-8 for the A form), or the
// number needed when `size` is 0; 0 on failure with the last error set
// (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER for an unknown nation,
// ERROR_INVALID_FLAGS for a type that is not kept, ERROR_FILE_NOT_FOUND without the list).
#pragma once

#include <filesystem>

#include "platform/kernel/WinTypes.h"

using GEOID = LONG;
using GEOTYPE = DWORD;
using GEOCLASS = DWORD;
using LANGID = WORD;
using GEO_ENUMPROC = BOOL(CALLBACK*)(GEOID);

constexpr GEOID GEOID_NOT_AVAILABLE = -1;

constexpr GEOCLASS GEOCLASS_REGION = 14;
constexpr GEOCLASS GEOCLASS_NATION = 16;

constexpr GEOTYPE GEO_NATION = 0x0001;  // the GEOID as decimal text
constexpr GEOTYPE GEO_LATITUDE = 0x0002;
constexpr GEOTYPE GEO_LONGITUDE = 0x0003;
constexpr GEOTYPE GEO_ISO2 = 0x0004;
constexpr GEOTYPE GEO_ISO3 = 0x0005;
constexpr GEOTYPE GEO_RFC1766 = 0x0006;
constexpr GEOTYPE GEO_LCID = 0x0007;
constexpr GEOTYPE GEO_FRIENDLYNAME = 0x0008;
constexpr GEOTYPE GEO_OFFICIALNAME = 0x0009;
constexpr GEOTYPE GEO_TIMEZONES = 0x000A;
constexpr GEOTYPE GEO_OFFICIALLANGUAGES = 0x000B;
constexpr GEOTYPE GEO_ISO_UN_NUMBER = 0x000C;  // the numeric code with its leading zeros ("040")

// Calls `proc` with each nation until it returns FALSE. FALSE with ERROR_INVALID_FLAGS for a
// class other than the nations, ERROR_INVALID_PARAMETER for a parent other than 0 or no proc.
BOOL EnumSystemGeoID(GEOCLASS geoClass, GEOID parentGeoId, GEO_ENUMPROC proc);
int GetGeoInfoW(GEOID location, GEOTYPE geoType, LPWSTR data, int size, LANGID language);
int GetGeoInfoA(GEOID location, GEOTYPE geoType, LPSTR data, int size, LANGID language);
// The user's nation, or GEOID_NOT_AVAILABLE (no territory in the locale, or another class).
GEOID GetUserGeoID(GEOCLASS geoClass);

#ifdef UNICODE
#define GetGeoInfo GetGeoInfoW
#else
#define GetGeoInfo GetGeoInfoA
#endif

namespace platform {

// Reads the list from `file` from now on (tests); an empty path restores the iso-codes file.
void SetCountryListFile(const std::filesystem::path& file);

}  // namespace platform
