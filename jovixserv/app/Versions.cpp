/*
 * Compares dotted version texts component by component and rests two decisions on that: whether
 * stored settings are current, and which update to offer. Both decisions go through the one
 * comparison, which reads its numbers with a cursor per text that moves past one dot at a time.
 */
#include "jovixserv/app/Versions.h"

#include <cstdint>

namespace {

// The component at `pos` and the position after its dot (npos at the end).
std::uint64_t NextComponent(std::string_view text, size_t& pos) {
    std::uint64_t value = 0;
    size_t i = pos;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // A digit that could overflow is dropped, so an overlong component keeps the value of its
        // leading digits.
        if (value < (UINT64_MAX - 9) / 10) value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
    }
    // The search starts at the component, not where its digits ended: "2b7.5" gives 2, then 5.
    const size_t dot = text.find('.', pos);
    pos = dot == std::string_view::npos ? text.size() : dot + 1;
    return value;
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
    size_t pa = 0;
    size_t pb = 0;
    while (pa < a.size() || pb < b.size()) {
        const std::uint64_t ca = pa < a.size() ? NextComponent(a, pa) : 0;
        const std::uint64_t cb = pb < b.size() ? NextComponent(b, pb) : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

bool IsStoredVersionCurrent(std::string_view stored) {
    return !stored.empty() && CompareVersions(stored, kOldestCurrentVersion) >= 0;
}

UpdateOffer DecideUpdate(std::string_view mandatoryVersion, std::string_view optionalVersion) {
    if (CompareVersions(mandatoryVersion, kProgramVersion) > 0) return UpdateOffer::Mandatory;
    if (CompareVersions(optionalVersion, kProgramVersion) > 0) return UpdateOffer::Optional;
    return UpdateOffer::None;
}
