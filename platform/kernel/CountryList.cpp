#include "platform/kernel/CountryList.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

constexpr std::uintmax_t kMaxFileSize = 4 * 1024 * 1024;

bool AllOf(std::string_view text, size_t length, bool (*test)(char)) {
    return text.size() == length && std::all_of(text.begin(), text.end(), test);
}
bool Upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}

// The member `name` of `object` when it is a string that is not empty, else null. Nothing here
// throws: a value of another kind, or an entry that is no object, simply has no such member.
const std::string* StringMember(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto member = object.find(name);
    if (member == object.end() || !member->is_string()) return nullptr;
    const auto* text = member->get_ptr<const std::string*>();
    return text != nullptr && !text->empty() ? text : nullptr;
}

// A sort key: ASCII letters in lower case, the Latin-1 letters with accents as their base letter.
std::string SortKey(std::string_view name) {
    static constexpr char kFold[] =
        "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
        "aaaaaaaceeeeiiiidnooooo*ouuuuyty";
    std::string key;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == 0xC3 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0xBF) {  // U+00C0 to U+00FF
                key += kFold[next - 0x80];
                ++i;
                continue;
            }
        }
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return key;
}

}  // namespace

std::optional<CountryList> CountryList::FromJson(std::string_view text) {
    // The whole text or nothing: malformed JSON, invalid UTF-8 or text after the value gives
    // a discarded document, never an exception. The parser takes a zero byte for the end of
    // the input; JSON never holds one, so a text with one is refused before it would cut it short.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    const auto entries = document.find("3166-1");
    if (entries == document.end() || !entries->is_array()) return std::nullopt;
    CountryList list;
    std::set<long> ids;
    std::set<std::string> codes;
    for (const nlohmann::json& entry : *entries) {
        const std::string* numeric = StringMember(entry, "numeric");
        const std::string* alpha2 = StringMember(entry, "alpha_2");
        const std::string* name = StringMember(entry, "name");
        if (numeric == nullptr || alpha2 == nullptr || name == nullptr) continue;
        if (!AllOf(*numeric, 3, Digit) || !AllOf(*alpha2, 2, Upper)) continue;
        Country country;
        country.id = std::strtol(numeric->c_str(), nullptr, 10);
        if (country.id <= 0 || ids.count(country.id) != 0 || codes.count(*alpha2) != 0) continue;
        country.numeric = *numeric;
        country.alpha2 = *alpha2;
        const std::string* alpha3 = StringMember(entry, "alpha_3");
        if (alpha3 != nullptr && AllOf(*alpha3, 3, Upper)) country.alpha3 = *alpha3;
        country.name = *name;
        const std::string* common = StringMember(entry, "common_name");
        country.friendlyName = common != nullptr ? *common : *name;
        const std::string* official = StringMember(entry, "official_name");
        country.officialName = official != nullptr ? *official : *name;
        ids.insert(country.id);
        codes.insert(country.alpha2);
        list.m_countries.push_back(std::move(country));
    }
    std::stable_sort(list.m_countries.begin(), list.m_countries.end(),
                     [](const Country& a, const Country& b) {
                         const std::string ka = SortKey(a.friendlyName), kb = SortKey(b.friendlyName);
                         return ka != kb ? ka < kb : a.alpha2 < b.alpha2;
                     });
    return list;
}

std::optional<CountryList> CountryList::Load(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > kMaxFileSize) return std::nullopt;
    return FromJson(text);
}

const Country* CountryList::ById(long id) const {
    for (const auto& country : m_countries)
        if (country.id == id) return &country;
    return nullptr;
}

const Country* CountryList::ByAlpha2(std::string_view code) const {
    for (const auto& country : m_countries)
        if (country.alpha2 == code) return &country;
    return nullptr;
}

std::string LocaleTerritory() {
    std::string_view locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != 0) {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find_first_of(".@"));
    const size_t underscore = locale.find('_');
    if (underscore == std::string_view::npos) return {};
    const std::string_view territory = locale.substr(underscore + 1);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (territory.size() != 2 || !letter(territory[0]) || !letter(territory[1])) return {};
    std::string code(territory);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return code;
}

}  // namespace platform
