// The web methods of GeneralWebService over the service's storage, sessions, catalogue
// and configuration. Handle checks the session of every method that needs one and
// raises SoapFault for everything the caller got wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "service/Catalogue.h"
#include "service/HashingSlots.h"
#include "service/LoginThrottle.h"
#include "service/MethodAnswer.h"
#include "service/PasswordHasher.h"
#include "service/ServiceConfig.h"
#include "service/SessionTable.h"
#include "service/SignUpThrottle.h"
#include "service/SoapRequest.h"
#include "service/Storage.h"

namespace service {

// Counts the request's connection towards an account; false when the account may open no more.
using AccountClaim = std::function<bool(int64_t accountId)>;

// Raised when the account of a session holds as many connections as it may.
class AccountConnectionsFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ServiceHandlers {
public:
    ServiceHandlers(const ServiceConfig& config, Storage& storage, SessionTable& sessions, Catalogue& catalogue,
                    LoginThrottle::Clock clock = &std::chrono::steady_clock::now);

    // clientAddress: the caller's address, for slowing down its failed logins and sharing
    // out the hashing. claimAccount, when given, is asked for the account of every call
    // with a session (AccountConnectionsFull when it refuses).
    MethodAnswer Handle(const SoapRequest& request, const std::string& clientAddress = {},
                        const AccountClaim& claimAccount = {});

    HashingSlots& Hashing() { return m_hashing; }
    // The account page for `login` when `hash` is the MD5 hex digest of its password, else
    // nothing. The page lists the accessories the account is offered. A wrong hash counts
    // as a failed login of the name and the address; while either is closed, and when the
    // hashing slots are full, SoapFault (TooManyFailures, Busy) is raised instead.
    std::optional<std::string> AccountPage(const std::string& login, const std::string& hash,
                                           const std::string& clientAddress = {});

    // Rules of the account names the service accepts: 1 to 64 of [A-Za-z0-9._@].
    static bool IsValidUserName(std::string_view name);

private:
    MethodAnswer Authenticate(const SoapRequest& r, const std::string& clientAddress);
    HashingSlots::Slot HashingSlot(const std::string& clientAddress);
    MethodAnswer Register(const SoapRequest& r, const std::string& clientAddress);
    std::vector<CatalogueEntry> TrackToolEntries(const Session& s);
    MethodAnswer FetchCatalogue(const Session& s);
    MethodAnswer FetchAccessory(const SoapRequest& r, const Session& s);
    MethodAnswer UpdateCmlTracks(const SoapRequest& r, const Session& s);
    MethodAnswer GetLibraryItemStatus(const SoapRequest& r, const Session& s);
    MethodAnswer SaveDidi(const SoapRequest& r, const Session& s);
    const std::string& DummyHash();
    // Keeps the key of the account page for a password just checked or chosen.
    void KeepPageKey(int64_t accountId, const std::string& password);

    const ServiceConfig& m_config;
    Storage& m_storage;
    SessionTable& m_sessions;
    service::Catalogue& m_catalogue;
    PasswordHasher m_hasher;
    HashingSlots m_hashing;
    LoginThrottle m_throttle;
    SignUpThrottle m_signUps;
    std::once_flag m_dummyOnce;
    std::string m_dummyHash;
};

}  // namespace service
