/*
 * Answers queries about countries from a list that is loaded on first use and then shared. The
 * functions fetch the list through one cache, look a country up by its numeric id or by the
 * territory of the locale, and copy the text asked for into the caller's buffer. The cache lock
 * covers loading and replacing the list but not its use: callers hold a shared pointer to a
 * constant list.
 */
#include "platform/kernel/Geo.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "platform/kernel/CountryList.h"
#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

struct Cache {
    std::mutex lock;
    std::filesystem::path file = CountryList::kDefaultFile;  // guarded by `lock`
    std::shared_ptr<const CountryList> list;                 // guarded by `lock`; a list handed out is constant
};

Cache& TheCache() {
    static auto* cache = new Cache;
    return *cache;
}

// The list, read on first use; null with ERROR_FILE_NOT_FOUND when it cannot be read
// (another look is taken at the next call).
std::shared_ptr<const CountryList> Countries() {
    Cache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    if (!cache.list) {
        // A failed load leaves the cache empty rather than storing the failure, so a file that
        // appears later is found.
        if (auto loaded = CountryList::Load(cache.file))
            cache.list = std::make_shared<const CountryList>(std::move(*loaded));
    }
    if (!cache.list) SetLastError(ERROR_FILE_NOT_FOUND);
    return cache.list;
}

// The text of one type of information about a nation, UTF-8; false with the last error set.
bool GeoText(GEOID location, GEOTYPE type, std::string& text) {
    // Keeps the list alive while `country` points into it, even if SetCountryListFile empties the
    // cache meanwhile.
    const auto list = Countries();
    if (!list) return false;
    const Country* country = list->ById(location);
    if (country == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    switch (type) {
        case GEO_NATION: text = std::to_string(country->id); break;
        case GEO_ISO2: text = country->alpha2; break;
        case GEO_ISO3: text = country->alpha3; break;
        case GEO_FRIENDLYNAME: text = country->friendlyName; break;
        case GEO_OFFICIALNAME: text = country->officialName; break;
        // Keeps the leading zeros: Austria gives "040" here but "40" for GEO_NATION.
        case GEO_ISO_UN_NUMBER: text = country->numeric; break;
        default: SetLastError(ERROR_INVALID_FLAGS); return false;
    }
    if (text.empty()) {  // an alpha-3 code the list did not give
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    return true;
}

template <typename Char>
int CopyOut(const std::basic_string<Char>& text, Char* data, int size) {
    if (size < 0 || (size > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Sizes count characters of the buffer's type, including the final zero. "AT" needs 3: size 0
    // returns 3 without writing, size 2 fails with ERROR_INSUFFICIENT_BUFFER and leaves the buffer
    // untouched. In the UTF-8 form an accented letter counts as more than one.
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = 0;
    return needed;
}

}  // namespace

void SetCountryListFile(const std::filesystem::path& file) {
    Cache& cache = TheCache();
    std::lock_guard guard(cache.lock);
    cache.file = file.empty() ? std::filesystem::path(CountryList::kDefaultFile) : file;
    // Dropped under the same lock that changes the path, so the next query reads the new file.
    // Lists already handed out stay valid for their holders.
    cache.list.reset();
}

}  // namespace platform

BOOL EnumSystemGeoID(GEOCLASS geoClass, GEOID parentGeoId, GEO_ENUMPROC proc) {
    if (geoClass != GEOCLASS_NATION) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (parentGeoId != 0 || proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto list = platform::Countries();
    if (!list) return FALSE;
    // The cache lock is no longer held here, so the callback may itself ask for country
    // information; the mutex is not recursive and would block it otherwise. A callback that
    // returns false ends the enumeration, which still counts as a success.
    for (const auto& country : list->Countries())
        if (!proc(static_cast<GEOID>(country.id))) break;
    return TRUE;
}

int GetGeoInfoA(GEOID location, GEOTYPE geoType, LPSTR data, int size, LANGID) {
    std::string text;
    if (!platform::GeoText(location, geoType, text)) return 0;
    return platform::CopyOut(text, data, size);
}

int GetGeoInfoW(GEOID location, GEOTYPE geoType, LPWSTR data, int size, LANGID) {
    std::string text;
    if (!platform::GeoText(location, geoType, text)) return 0;
    return platform::CopyOut(platform::Utf8ToWide(text), data, size);
}

GEOID GetUserGeoID(GEOCLASS geoClass) {
    if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    // With LANG set to "de_AT.UTF-8" and no variable of higher rank, this gives "AT", which the
    // list turns into 40. A locale without a territory, a list that cannot be read and a code not
    // in it all give GEOID_NOT_AVAILABLE.
    const std::string territory = platform::LocaleTerritory();
    if (territory.empty()) return GEOID_NOT_AVAILABLE;
    const auto list = platform::Countries();
    const platform::Country* country = list ? list->ByAlpha2(territory) : nullptr;
    return country != nullptr ? static_cast<GEOID>(country->id) : GEOID_NOT_AVAILABLE;
}
