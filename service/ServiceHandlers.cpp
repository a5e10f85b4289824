/*
 * Answers the web method calls and builds the account page. Handle picks the handler by method
 * name: calls that need no session run at once, the others first pass the session lookup and the
 * optional account claim. Authenticate, Register and AccountPage share one password hasher and its
 * slots, and they ask their throttle before they take a slot, so a caller refused there costs no
 * password hash. The track, Didi and accessory methods work on the account id held in the session,
 * not on one named in the request.
 */
#include "service/ServiceHandlers.h"

#include <sodium.h>

#include "service/SoapFault.h"
#include "service/TrackToolArchive.h"
#include "service/TracksDocument.h"
#include "service/Utf8.h"
#include "service/WebPages.h"
#include "service/XmlDoc.h"
#include "service/XmlWriter.h"

namespace service {
namespace {

// The first two limits are compared with CharacterCount, so they count characters; kMaxDidi is
// compared with size() and counts bytes, 1 << 20 being 1048576.
constexpr size_t kMaxField = 256;
constexpr size_t kMaxPassword = 1024;
constexpr size_t kMaxDidi = 1u << 20;

MethodAnswer Result(std::string value) { return MethodAnswer{std::move(value), {}}; }
// WriteResponseEnvelope leaves out the Result element for such an answer.
MethodAnswer Nothing() { return MethodAnswer{}; }

std::string Base64(std::string_view bytes) {
    // The length macro makes room for the NUL that sodium_bin2base64 writes: 4 bytes give 9, of
    // which 8 are text, padding included.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

// The configuration, storage, sessions and catalogue are held by reference and must outlive this
// object. The two throttle rules, for names and for addresses, differ only in how many failures
// are free; the waits and the memory are the same. One clock drives the hashing slots and both
// throttles.
ServiceHandlers::ServiceHandlers(const ServiceConfig& config, Storage& storage, SessionTable& sessions,
                                 service::Catalogue& catalogue, LoginThrottle::Clock clock)
    : m_config(config),
      m_storage(storage),
      m_sessions(sessions),
      m_catalogue(catalogue),
      m_hasher(config.pwhashOpsLimit, config.pwhashMemLimit),
      m_hashing(config.hashConcurrency, config.hashWaiting, clock),
      m_throttle(ThrottleRule{config.loginFreeFailuresPerName, std::chrono::seconds(config.loginBackoffSeconds),
                              std::chrono::seconds(config.loginBackoffMaxSeconds),
                              std::chrono::seconds(config.loginMemorySeconds)},
                 ThrottleRule{config.loginFreeFailuresPerAddress, std::chrono::seconds(config.loginBackoffSeconds),
                              std::chrono::seconds(config.loginBackoffMaxSeconds),
                              std::chrono::seconds(config.loginMemorySeconds)},
                 clock),
      m_signUps(config.signUpsPerAddress, std::chrono::seconds(config.signUpWindowSeconds), clock) {}

// The caller has to keep the returned slot in scope for as long as it hashes. Finding no slot is a
// Server fault, since nothing in the request itself was wrong.
HashingSlots::Slot ServiceHandlers::HashingSlot(const std::string& clientAddress) {
    auto slot = m_hashing.Enter(clientAddress);
    if (!slot) throw SoapFault::Server("Busy", "The service is busy with other logins; try again shortly");
    return std::move(*slot);
}

// Plain ASCII ranges are compared, so the locale has no say and a byte of a multibyte character
// fails. Accepted names are therefore as many characters long as bytes.
bool ServiceHandlers::IsValidUserName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '@';
        if (!ok) return false;
    }
    return true;
}

// Gives Verify something to work on when there is no stored hash. It is made on first use with the
// hasher's own cost settings, from random bytes that are not kept. call_once lets concurrent first
// callers wait for one result; if hashing throws, the next call tries again. Afterwards the string
// no longer changes, so the reference can be shared between threads.
const std::string& ServiceHandlers::DummyHash() {
    std::call_once(m_dummyOnce, [&] {
        unsigned char random[16];
        randombytes_buf(random, sizeof random);
        m_dummyHash = m_hasher.Hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    });
    return m_dummyHash;
}

MethodAnswer ServiceHandlers::Handle(const SoapRequest& r, const std::string& clientAddress,
                                    const AccountClaim& claimAccount) {
    const std::string_view name = r.Method().name;
    // The method's specification decides whether a session is required, so a method marked wrongly
    // there ends in the wrong half and is answered with the Internal fault.
    if (!r.Method().needsSession) {
        if (name == "Authenticate") return Authenticate(r, clientAddress);
        if (name == "Register") return Register(r, clientAddress);
        if (name == "GetMandVer") return Result(m_config.mandatoryVersion);
        if (name == "GetMandLink") return Result(m_config.mandatoryLink);
        if (name == "GetNMandVer") return Result(m_config.optionalVersion);
        if (name == "GetNMandLink") return Result(m_config.optionalLink);
        throw SoapFault::Server("Internal", "No handler for " + std::string(name));
    }

    if (!r.SessionId() || r.SessionId()->empty())
        throw SoapFault::Client("NoSession", std::string(name) + " needs the session header of a login");
    // Touch also restarts the idle time, and it does so before the claim below: a call refused for
    // too many connections still keeps its session alive.
    auto session = m_sessions.Touch(*r.SessionId());
    if (!session) throw SoapFault::Client("UnknownSession", "The session is unknown or has expired; log in again");
    // An empty claimAccount skips the check. The exception is not a SoapFault, so whoever calls
    // Handle has to catch it separately.
    if (claimAccount && !claimAccount(session->accountId))
        throw AccountConnectionsFull("Too many connections of this account");

    if (name == "Logout") {
        m_sessions.Remove(*r.SessionId());
        return Nothing();
    }
    // Nothing is left to do here, because Touch above has already renewed the session.
    if (name == "IAmAlive") return Nothing();
    if (name == "HasVirtualAccessory") {
        // Read from storage on every call, because the session holds only the account's id and
        // name. A session can outlive its account, which is reported like an unknown session.
        auto account = m_storage.FindAccount(session->accountId);
        if (!account) throw SoapFault::Client("UnknownSession", "The account of this session is gone");
        return Result(account->virtualAccessory ? "true" : "false");
    }
    if (name == "FetchAccessoryNamesAndDescriptions") return FetchCatalogue(*session);
    if (name == "FetchAccessoryDisplayNameBySystemName" || name == "FetchAccessoryDescriptionBySystemName" ||
        name == "FetchAccessoryBySystemName")
        return FetchAccessory(r, *session);
    if (name == "StartProgram" || name == "FinishProgram") {
        const std::string& program = r.Arg("program");
        if (program.empty() || CharacterCount(program) > kMaxField)
            throw SoapFault::Client("BadRequest", "The program text must hold 1 to 256 characters");
        m_storage.AddProgramEvent(session->accountId, program, name == "StartProgram" ? "start" : "finish");
        return Nothing();
    }
    // This is the same number SaveDidi compares its authorId argument with.
    if (name == "AddAuthor") return Result(std::to_string(m_storage.AuthorFor(session->accountId)));
    if (name == "UpdateCmlTracks") return UpdateCmlTracks(r, *session);
    if (name == "GetLibraryItemStatus") return GetLibraryItemStatus(r, *session);
    if (name == "SaveDidi") return SaveDidi(r, *session);
    throw SoapFault::Server("Internal", "No handler for " + std::string(name));
}

MethodAnswer ServiceHandlers::Authenticate(const SoapRequest& r, const std::string& clientAddress) {
    const std::string& user = r.Arg("userName");
    const std::string& password = r.Arg("password");
    // Refused before any hashing: a closed name or address costs the service nothing.
    if (const auto wait = m_throttle.Closed(user, clientAddress))
        throw SoapFault::Client("TooManyFailures", "Too many failed logins; try again in " +
                                                       std::to_string(wait->count()) + " seconds");
    // Fetched before the name is looked up, so the one-time cost of making it falls on known and
    // unknown names alike.
    const std::string& dummy = DummyHash();
    auto account = m_storage.FindAccount(user);
    // An overlong password makes even an existing account count as unknown: with 1025 characters
    // the dummy hash is verified and the login fails. When this is true, account holds a value,
    // which the code after the check relies on.
    const bool known = account && CharacterCount(password) <= kMaxPassword;
    // Held until the method returns, so the rehash and the page key further down are also computed
    // inside this slot.
    HashingSlots::Slot slot = HashingSlot(clientAddress);
    // An unknown name costs as much as a wrong password.
    const bool ok = m_hasher.Verify(known ? account->passwordHash : dummy, password) && known;
    // Both causes share one fault text, so the answer does not tell whether the name exists.
    if (!ok) {
        m_throttle.Failed(user, clientAddress);
        throw SoapFault::Client("AuthenticationFailed", "Unknown user name or wrong password");
    }
    m_throttle.Succeeded(user);
    // Only here is the plain password at hand and proven right, so a hash made with older cost
    // settings can be replaced without the user noticing.
    if (m_hasher.NeedsRehash(account->passwordHash))
        m_storage.SetPasswordHash(account->id, m_hasher.Hash(password));
    // The page key is made with the account from the same password, and the password only
    // changes here (to the same password, rehashed): a key in today's form is the right
    // one, and checking it again would cost every login a second hash.
    const auto pageKey = m_storage.PageKey(account->id);
    // A missing key is made now; one with outdated settings is replaced. In the usual case neither
    // applies and the login costs a single hash.
    if (!pageKey || m_hasher.NeedsRehash(*pageKey)) KeepPageKey(account->id, password);
    return Result(m_sessions.Create(account->id, account->userName));
}

// Answers "0" for a new account and "1" for a name already taken; other refusals are faults. The
// cheap checks come first, then the sign-up count, then the two hashes.
MethodAnswer ServiceHandlers::Register(const SoapRequest& r, const std::string& clientAddress) {
    NewAccount a;
    a.userName = r.Arg("userName");
    const std::string& password = r.Arg("password");
    if (!IsValidUserName(a.userName))
        throw SoapFault::Client("BadRegistration", "The user name must hold 1 to 64 letters, digits, '.', '_' or '@'");
    if (password.empty() || CharacterCount(password) > kMaxPassword)
        throw SoapFault::Client("BadRegistration", "The password must hold 1 to 1024 characters");
    // Starts at 2 because userName and password, checked above by their own rules, are expected to
    // be the first two arguments of the method. Changing their order in the specification would
    // break this.
    for (size_t i = 2; i < r.Method().args.size(); ++i)
        if (CharacterCount(r.Arg(i)) > kMaxField)
            throw SoapFault::Client("BadRegistration", std::string(r.Method().args[i].name) + " is too long");
    a.firstName = r.Arg("firstName");
    a.lastName = r.Arg("lastName");
    a.email = r.Arg("email");
    a.title = r.Arg("title");
    a.address = r.Arg("address");
    a.city = r.Arg("city");
    a.country = r.Arg("country");
    a.postcode = r.Arg("postcode");
    a.phone = r.Arg("phone");
    a.company = r.Arg("company");
    a.messenger = r.Arg("messenger");
    a.virtualAccessory = m_config.virtualAccessory;
    // Asked early so that a taken name uses up neither a sign-up nor a hash. It does not reserve
    // the name: CreateAccount below has the final say.
    if (m_storage.FindAccount(a.userName)) return Result("1");
    if (const auto wait = m_signUps.Take(clientAddress))
        throw SoapFault::Client("TooManyRegistrations", "Too many sign-ups from this address; try again in " +
                                                            std::to_string(wait->count()) + " seconds");
    {
        // Both hashes take a slot's memory: neither runs outside one.
        HashingSlots::Slot slot = HashingSlot(clientAddress);
        a.passwordHash = m_hasher.Hash(password);
        a.pageKey = m_hasher.Hash(Md5Hex(password));
    }
    // Another request may have taken the name while this one was hashing. The sign-up counted
    // above is then returned, since no account came of it.
    if (!m_storage.CreateAccount(a)) {
        m_signUps.GiveBack(clientAddress);
        return Result("1");
    }
    return Result("0");
}

// Hashes the MD5 hex digest, because that digest is what AccountPage receives in place of the
// password. The caller must already hold a hashing slot, as Authenticate does.
void ServiceHandlers::KeepPageKey(int64_t accountId, const std::string& password) {
    m_storage.SetPageKey(accountId, m_hasher.Hash(Md5Hex(password)));
}

std::optional<std::string> ServiceHandlers::AccountPage(const std::string& login, const std::string& hash,
                                                        const std::string& clientAddress) {
    // The page opens with what opens a login: the same counts of failures, the same slots.
    if (const auto wait = m_throttle.Closed(login, clientAddress))
        throw SoapFault::Client("TooManyFailures", "Too many failed logins; try again in " +
                                                       std::to_string(wait->count()) + " seconds");
    const std::string& dummy = DummyHash();
    auto account = m_storage.FindAccount(login);
    // Empty both for an unknown name and for an account without a page key yet; either way the
    // dummy is verified below and the attempt fails.
    const auto key = account ? m_storage.PageKey(account->id) : std::nullopt;
    bool ok = false;
    {
        // Verify stands first in the condition below so that it runs in every case; with key
        // tested first, && would skip the hash for unknown names. The block gives the slot up
        // before the page is built.
        HashingSlots::Slot slot = HashingSlot(clientAddress);
        // An unknown name costs as much as a wrong hash.
        ok = m_hasher.Verify(key ? *key : dummy, hash) && key && hash.size() == 32;
    }
    if (!ok) {
        m_throttle.Failed(login, clientAddress);
        return std::nullopt;
    }
    m_throttle.Succeeded(login);
    std::vector<PageAccessory> accessories;
    for (const CatalogueEntry& e : m_catalogue.Entries()) accessories.push_back({e.name, e.description});
    // This Session only carries the account to TrackToolEntries; it is not entered in the session
    // table.
    for (const CatalogueEntry& e : TrackToolEntries(Session{account->id, account->userName}))
        accessories.push_back({e.name, e.description});
    // The qualifier is needed: inside the class the plain name would find this method instead of
    // the free function.
    return service::AccountPage(account->userName, accessories);
}

// Turns the account's track tools into catalogue entries, so that listing and lookup can treat
// them like the shared accessories. Fields not set here keep the defaults of CatalogueEntry.
std::vector<CatalogueEntry> ServiceHandlers::TrackToolEntries(const Session& s) {
    std::vector<CatalogueEntry> entries;
    for (const TrackTool& t : m_storage.TrackTools(s.accountId)) {
        CatalogueEntry e;
        // FetchAccessory passes this id to Storage to load the Didi document, so it must stay the
        // document's id.
        e.id = t.didiId;
        // FetchAccessory looks among these entries only for names that begin with Didi_Track, so
        // TrackToolName has to produce that prefix.
        e.sysname = TrackToolName(t);
        e.name = t.trackName.empty() ? "Didi track" : t.trackName;
        e.description = "Loops by " + t.author;
        e.type = 2;
        e.cmlHash = t.tagHash;
        entries.push_back(std::move(e));
    }
    return entries;
}

MethodAnswer ServiceHandlers::FetchCatalogue(const Session& s) {
    // A separate vector, so appending the account's tools leaves the shared catalogue unchanged.
    std::vector<CatalogueEntry> entries = m_catalogue.Entries();
    for (auto& e : TrackToolEntries(s)) entries.push_back(std::move(e));
    XmlWriter w;
    w.Start("accessory_batch");
    for (const CatalogueEntry& e : entries) {
        w.Start("accessory");
        w.Attribute("id", std::to_string(e.id)).Attribute("name", e.name).Attribute("sysname", e.sysname);
        w.Attribute("description", e.description).Attribute("score", std::to_string(e.score));
        w.Attribute("type", std::to_string(e.type)).Attribute("is_basic", e.isBasic ? "true" : "false");
        w.Attribute("cml_hash", e.cmlHash).Attribute("tool_votes_cnt", std::to_string(e.votes));
        w.Attribute("interactivity_level", std::to_string(e.interactivityLevel));
        w.End();
    }
    return Result(w.Finish());
}

MethodAnswer ServiceHandlers::FetchAccessory(const SoapRequest& r, const Session& s) {
    const std::string_view name = r.Method().name;
    const std::string& sysname = r.Arg("systemName");
    // Finds the prefix at position 0 only. Such names are never looked up in the shared catalogue,
    // and the search covers just this account's tools, so another account's tool is reported as
    // not found.
    if (sysname.rfind("Didi_Track", 0) == 0) {
        for (const CatalogueEntry& e : TrackToolEntries(s)) {
            if (e.sysname != sysname) continue;
            if (name == "FetchAccessoryDisplayNameBySystemName") return Result(e.name);
            if (name == "FetchAccessoryDescriptionBySystemName") return Result(e.description);
            auto didi = m_storage.Didi(e.id);
            // The document may have gone since the entries were listed; leaving the loop leads to
            // the NotFound fault.
            if (!didi) break;
            return Result(Base64(BuildTrackToolArchive(sysname, didi->document, m_catalogue.Folder() / "track_tool",
                                                       m_config.maxArchiveBytes)));
        }
        throw SoapFault::Client("NotFound", "No accessory " + sysname);
    }
    // A name that breaks the naming rule reaches neither Find nor ArchiveFile.
    auto entry = Catalogue::IsValidSystemName(sysname) ? m_catalogue.Find(sysname) : std::nullopt;
    if (!entry) throw SoapFault::Client("NotFound", "No accessory " + sysname);
    if (name == "FetchAccessoryDisplayNameBySystemName") return Result(entry->name);
    if (name == "FetchAccessoryDescriptionBySystemName") return Result(entry->description);
    auto archive = m_catalogue.ArchiveFile(sysname);
    if (!archive) throw SoapFault::Client("NotFound", "The archive of " + sysname + " is not available");
    MethodAnswer answer;
    answer.base64File = std::move(archive);  // read and encoded as the answer goes out
    return answer;
}

MethodAnswer ServiceHandlers::UpdateCmlTracks(const SoapRequest& r, const Session& s) {
    const std::string& text = r.Arg("tracksXml");
    auto tracks = ReadTracksDocument(text, false);
    std::vector<TrackAnswer> answers;
    for (const auto& t : tracks) {
        const char* result = t.operation == TrackOperation::AddUserTool   ? "user_tool_added"
                             : t.operation == TrackOperation::AddTrackMap ? "track_map_added"
                                                                           : "updated";
        answers.push_back({t.clientId, {{"cml_tag_id_hash", t.tagHash}, {"cml_track_result", result}}});
    }
    // Written before anything is stored, because ApplyTracksDocument takes the answer together
    // with the request text. If storage refuses, the prepared answer is dropped and a fault goes
    // out.
    std::string answer = WriteTracksAnswer(answers);
    try {
        m_storage.ApplyTracksDocument(s.accountId, "UpdateCmlTracks", text, answer, tracks);
    } catch (const StorageRefused& refused) {
        throw SoapFault::Client("NotYours", refused.what());
    } catch (const StorageQuotaExceeded& full) {
        throw SoapFault::Client("QuotaExceeded", full.what());
    }
    return Result(std::move(answer));
}

MethodAnswer ServiceHandlers::GetLibraryItemStatus(const SoapRequest& r, const Session& s) {
    const std::string& text = r.Arg("tracksXml");
    auto tracks = ReadTracksDocument(text, true);
    std::vector<TrackAnswer> answers;
    for (const auto& t : tracks) {
        // Read before the document is applied below, so the answer shows the state this call
        // found.
        const TrackStatus status = m_storage.StatusOf(s.accountId, t.tagHash);
        TrackAnswer answer{t.clientId, {{"cml_tag_id_hash", t.tagHash}, {"track_bought", status.bought ? "1" : "0"}}};
        // The attribute name repeats: a track with two authors gets two track_author entries after
        // the two fixed ones.
        for (const auto& author : status.authors) answer.attributes.emplace_back("track_author", author);
        answers.push_back(std::move(answer));
    }
    std::string answer = WriteTracksAnswer(answers);
    try {
        m_storage.ApplyTracksDocument(s.accountId, "GetLibraryItemStatus", text, answer, tracks);
    } catch (const StorageQuotaExceeded& full) {
        throw SoapFault::Client("QuotaExceeded", full.what());
    }
    return Result(std::move(answer));
}

MethodAnswer ServiceHandlers::SaveDidi(const SoapRequest& r, const Session& s) {
    const std::string& name = r.Arg("name");
    const std::string& didi = r.Arg("didi");
    const int authorId = r.IntArg("authorId");
    const int serverId = r.IntArg("serverId");
    if (name.empty() || CharacterCount(name) > kMaxField)
        throw SoapFault::Client("BadRequest", "The Didi name must hold 1 to 256 characters");
    // Checked before parsing, which bounds the work an oversized document can cause.
    if (didi.size() > kMaxDidi) throw SoapFault::Client("BadDidi", "The Didi document is larger than 1 MiB");
    std::string error;
    // The parsed tree serves only to check the form and the root element; the text is stored as it
    // was received.
    auto doc = XmlDoc::Parse(didi, error);
    if (!doc) throw SoapFault::Client("BadDidi", "The Didi document is not XML: " + error);
    if (!XmlDoc::IsElement(doc->Root(), "", "DidiResource"))
        throw SoapFault::Client("BadDidi", "The Didi document's root is not DidiResource");
    const int64_t ownAuthor = m_storage.AuthorFor(s.accountId);
    // An authorId of 0 names no author and is accepted; any other value must be the account's own.
    // The save below uses ownAuthor in both cases.
    if (authorId != 0 && authorId != ownAuthor)
        throw SoapFault::Client("NotYours", "Author " + std::to_string(authorId) + " is not this account's author");
    if (serverId < 0) throw SoapFault::Client("BadRequest", "serverId must not be negative");
    int64_t id = 0;
    try {
        id = m_storage.SaveDidi(ownAuthor, serverId, name, didi);
    } catch (const StorageQuotaExceeded& full) {
        throw SoapFault::Client("QuotaExceeded", full.what());
    }
    // Storage ids have 64 bits, but clients send serverId back through IntArg as an int, so
    // 2147483647 is the highest usable id.
    if (id > INT32_MAX) throw SoapFault::Server("Internal", "Didi document ids are exhausted");
    MethodAnswer answer = Result(std::to_string(id));
    // The id goes out twice, as the method's result and as the written-back serverId argument.
    answer.outArgs.emplace_back("serverId", std::to_string(id));
    return answer;
}

}  // namespace service
