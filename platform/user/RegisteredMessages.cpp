/*
 * Gives out message numbers from one table shared by all threads; the A form converts its text and
 * joins the W form, which folds the case before it looks the name up or adds it.
 */
#include "platform/user/RegisteredMessages.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kLast = 0xFFFF;

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring key(name);
    for (auto& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    static std::mutex lock;
    static std::map<std::wstring, UINT> names;
    std::lock_guard guard(lock);
    auto found = names.find(key);
    if (found != names.end()) return found->second;
    // Names are never removed, so the table's size is the next free offset: with three names held,
    // the fourth gets 0xC003.
    const UINT next = kFirst + static_cast<UINT>(names.size());
    if (next > kLast) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.emplace(std::move(key), next);
    return next;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (name == nullptr) return RegisterWindowMessageW(nullptr);
    return RegisterWindowMessageW(platform::Utf8ToWide(name).c_str());
}
