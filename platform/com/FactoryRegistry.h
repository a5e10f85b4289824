// Factories registered per interface id, the latest registration first: a later one
// overrides an earlier one until it is unregistered. Safe to use from any thread.
#pragma once

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/Guid.h"

namespace platform {

template <class Factory>
class FactoryRegistry {
public:
    void Register(REFIID iid, Factory factory) {
        std::lock_guard guard(m_lock);
        m_factories[iid].push_back(factory);
    }

    // Removes the latest registration of `factory` for `iid`.
    void Unregister(REFIID iid, Factory factory) {
        std::lock_guard guard(m_lock);
        auto it = m_factories.find(iid);
        if (it == m_factories.end()) return;
        auto& list = it->second;
        for (auto entry = list.rbegin(); entry != list.rend(); ++entry)
            if (*entry == factory) {
                list.erase(std::next(entry).base());
                break;
            }
        if (list.empty()) m_factories.erase(it);
    }

    // The latest factory registered for `iid`; null when there is none.
    Factory Find(REFIID iid) const {
        std::lock_guard guard(m_lock);
        auto it = m_factories.find(iid);
        return it == m_factories.end() || it->second.empty() ? nullptr : it->second.back();
    }

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };

    mutable std::mutex m_lock;
    std::map<GUID, std::vector<Factory>, GuidLess> m_factories;
};

}  // namespace platform
