/*
 * Turns the INI file into a ServiceConfig that starts from the defaults. Load hands the parser a
 * Loader, and the parser calls OnValue for each setting, which converts the text and stores it in
 * the matching field. An unknown name or a bad value leaves a message in the Loader, and Load
 * throws it together with the file name and line number, so a caller never gets a half-read
 * configuration.
 */
#include "service/ServiceConfig.h"

#include <ini.h>
#include <sodium.h>

#include <charconv>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "service/ProxyTrust.h"

namespace service {
namespace {

// Accepts the text only when the whole of it is a number that fits T: "12" passes, while "12x", "
// 12", "+12" and an empty value fail. For an unsigned T a minus sign fails too. `out` keeps its
// old value on failure.
template <typename T>
bool Number(std::string_view text, T& out) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// Like Number, but refuses zero as well; used where a limit of zero would make no sense.
template <typename T>
bool Positive(std::string_view text, T& out) {
    T value{};
    if (!Number(text, value) || value <= 0) return false;
    out = value;
    return true;
}

// Addresses separated by commas or blanks, each an IPv4 or IPv6 address.
bool Addresses(std::string_view text, std::vector<std::string>& out) {
    // Works on a copy with the commas turned into blanks, so that the stream's word splitting
    // handles both separators and repeated ones.
    std::string list(text);
    for (char& c : list)
        if (c == ',') c = ' ';
    std::istringstream words(list);
    // Collected apart and moved to `out` at the end, so one bad address leaves the earlier list
    // whole. A value without words succeeds and gives an empty list.
    std::vector<std::string> found;
    for (std::string word; words >> word;) {
        auto canonical = ProxyTrust::Canonical(word);
        if (!canonical) return false;
        found.push_back(std::move(*canonical));
    }
    out = std::move(found);
    return true;
}

// The return value says whether the text was understood, not what it means: "no" sets `out` to
// false and returns true. The match is case-sensitive, so "True" is refused.
bool Boolean(std::string_view text, bool& out) {
    if (text == "true" || text == "1" || text == "yes") return out = true, true;
    if (text == "false" || text == "0" || text == "no") return out = false, true;
    return false;
}

// What OnValue needs from Load and gives back to it, passed through the parser's untyped user
// pointer.
struct Loader {
    ServiceConfig config;
    std::filesystem::path base;
    std::string error;
};

// The parser's callback: nonzero accepts the setting, 0 reports its line as an error. A setting
// given twice keeps the later value.
int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto& loader = *static_cast<Loader*>(user);
    ServiceConfig& c = loader.config;
    const std::string_view s(section), n(name), v(value);
    bool ok = true;
    // Text settings are taken as they are and leave `ok` true. Those read with Number may be 0
    // unless a further condition follows: hash_waiting = 0 is valid, session_idle_seconds = 0 is
    // not. A relative catalogue folder is joined to the configuration file's folder, while an
    // absolute one replaces it.
    if (s == "versions" && n == "mandatory_version") c.mandatoryVersion = v;
    else if (s == "versions" && n == "mandatory_link") c.mandatoryLink = v;
    else if (s == "versions" && n == "optional_version") c.optionalVersion = v;
    else if (s == "versions" && n == "optional_link") c.optionalLink = v;
    else if (s == "accounts" && n == "virtual_accessory") ok = Boolean(v, c.virtualAccessory);
    else if (s == "accounts" && n == "session_idle_seconds") ok = Number(v, c.sessionIdleSeconds) && c.sessionIdleSeconds > 0;
    else if (s == "accounts" && n == "pwhash_opslimit") ok = Number(v, c.pwhashOpsLimit);
    else if (s == "accounts" && n == "pwhash_memlimit") ok = Number(v, c.pwhashMemLimit);
    else if (s == "catalogue" && n == "folder") c.catalogueFolder = loader.base / std::filesystem::path(v);
    else if (s == "catalogue" && n == "max_archive_bytes") ok = Number(v, c.maxArchiveBytes);
    else if (s == "service" && n == "public_url") c.publicUrl = v;
    else if (s == "service" && n == "trusted_proxies") ok = Addresses(v, c.trustedProxies);
    else if (s == "limits" && n == "header_seconds") ok = Positive(v, c.headerSeconds);
    else if (s == "limits" && n == "body_seconds") ok = Positive(v, c.bodySeconds);
    else if (s == "limits" && n == "send_seconds") ok = Positive(v, c.sendSeconds);
    else if (s == "limits" && n == "max_body_bytes") ok = Positive(v, c.maxBodyBytes);
    else if (s == "limits" && n == "max_buffered_bytes") ok = Positive(v, c.maxBufferedBytes);
    else if (s == "limits" && n == "connections_per_address") ok = Positive(v, c.connectionsPerAddress);
    else if (s == "limits" && n == "connections_per_account") ok = Positive(v, c.connectionsPerAccount);
    else if (s == "limits" && n == "max_connections") ok = Positive(v, c.maxConnections);
    else if (s == "limits" && n == "worker_threads") ok = Positive(v, c.workerThreads) && c.workerThreads <= 1024;
    else if (s == "limits" && n == "hash_concurrency") ok = Positive(v, c.hashConcurrency);
    else if (s == "limits" && n == "hash_waiting") ok = Number(v, c.hashWaiting);
    else if (s == "limits" && n == "login_free_failures_per_name") ok = Number(v, c.loginFreeFailuresPerName);
    else if (s == "limits" && n == "login_free_failures_per_address") ok = Number(v, c.loginFreeFailuresPerAddress);
    else if (s == "limits" && n == "login_backoff_seconds") ok = Positive(v, c.loginBackoffSeconds);
    else if (s == "limits" && n == "login_backoff_max_seconds") ok = Positive(v, c.loginBackoffMaxSeconds);
    else if (s == "limits" && n == "login_memory_seconds") ok = Positive(v, c.loginMemorySeconds);
    else if (s == "limits" && n == "sign_ups_per_address") ok = Positive(v, c.signUpsPerAddress);
    else if (s == "limits" && n == "sign_up_window_seconds") ok = Positive(v, c.signUpWindowSeconds);
    else if (s == "quota" && n == "max_documents") ok = Positive(v, c.maxDocuments);
    else if (s == "quota" && n == "max_tracks") ok = Positive(v, c.maxTracks);
    else if (s == "quota" && n == "max_bytes") ok = Positive(v, c.maxBytes);
    else {
        loader.error = "unknown setting [" + std::string(s) + "] " + std::string(n);
        return 0;
    }
    if (!ok) {
        loader.error = "bad value for [" + std::string(s) + "] " + std::string(n) + ": " + std::string(v);
        return 0;
    }
    return 1;
}

}  // namespace

ServiceConfig::ServiceConfig()
    : pwhashOpsLimit(crypto_pwhash_OPSLIMIT_INTERACTIVE), pwhashMemLimit(crypto_pwhash_MEMLIMIT_INTERACTIVE) {}

ServiceConfig ServiceConfig::Load(const std::filesystem::path& file) {
    Loader loader;
    loader.base = file.parent_path();
    // ini_parse returns 0 on success, -1 when the file can't be opened, and otherwise the number
    // of the first bad line.
    const int rc = ini_parse(file.c_str(), OnValue, &loader);
    if (rc == -1) throw std::runtime_error("cannot open " + file.string());
    if (rc != 0) {
        throw std::runtime_error(file.string() + ":" + std::to_string(rc) + ": " +
                                 (loader.error.empty() ? "syntax error" : loader.error));
    }
    return loader.config;
}

}  // namespace service
