// The countries of ISO 3166-1 as Debian's iso-codes package lists them
// (/usr/share/iso-codes/json/iso_3166-1.json). Each country's id is its ISO numeric code
// (Austria 40, Germany 276): stable, and the same in every version of the list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Country {
    long id = 0;                // ISO 3166-1 numeric code
    std::string numeric;        // the same as written in the list, with its leading zeros ("040")
    std::string alpha2;         // "AT"
    std::string alpha3;         // "AUT"
    std::string name;           // "Austria"; "Bolivia, Plurinational State of"
    std::string friendlyName;   // the common name where the list gives one ("Bolivia"), else the name
    std::string officialName;   // the official name where the list gives one, else the name
};

class CountryList {
public:
    static constexpr const char* kDefaultFile = "/usr/share/iso-codes/json/iso_3166-1.json";

    // The list read from `file`; nullopt when it cannot be read, is larger than 4 MiB or is
    // not such a list. Entries without a valid numeric code, alpha-2 code or name are left
    // out, and so is a second entry with a code already seen.
    static std::optional<CountryList> Load(const std::filesystem::path& file);
    static std::optional<CountryList> FromJson(std::string_view text);

    // In alphabetical order of the friendly name (accents of Latin letters folded), the
    // order in which the countries are enumerated.
    const std::vector<Country>& Countries() const { return m_countries; }
    const Country* ById(long id) const;
    const Country* ByAlpha2(std::string_view code) const;  // upper-case code

private:
    std::vector<Country> m_countries;
};

// The territory of the user's locale: the first of LC_ALL, LC_MESSAGES and LANG that is set
// and not empty, as language_TERRITORY[.codeset][@modifier]; the two-letter territory in
// upper case ("de_AT.UTF-8" gives "AT"), or empty (no territory, "C", "POSIX", a region code).
std::string LocaleTerritory();

}  // namespace platform
