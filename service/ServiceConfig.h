// The service's configuration file (INI):
//   [versions]   mandatory_version, mandatory_link, optional_version, optional_link
//   [accounts]   virtual_accessory (new accounts' flag), session_idle_seconds,
//                pwhash_opslimit, pwhash_memlimit
//   [catalogue]  folder (the accessory archives and index.xml), max_archive_bytes
//   [service]    public_url (the address written into the WSDL), trusted_proxies (the
//                addresses of proxies whose X-Forwarded-For names the client; none unless set)
//   [limits]     request deadlines, connections per client address and per account, body size, request
//                threads, password hashing at once, slowing of failed logins, sign-ups
//                per client address
//   [quota]      what one account may store (documents, tracks, bytes)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace service {

struct ServiceConfig {
    std::string mandatoryVersion = "2.87";
    std::string mandatoryLink;
    std::string optionalVersion = "2.87";
    std::string optionalLink;
    bool virtualAccessory = false;
    long long sessionIdleSeconds = 3600;
    unsigned long long pwhashOpsLimit;  // libsodium's interactive limits unless set
    size_t pwhashMemLimit;
    std::filesystem::path catalogueFolder;  // empty: "accessories" in the data folder
    size_t maxArchiveBytes = 64u << 20;
    std::string publicUrl;
    std::vector<std::string> trustedProxies;  // canonical addresses

    // [limits]
    long long headerSeconds = 10;        // from connecting to the end of a request's headers
    long long bodySeconds = 60;          // from the end of the headers to the end of the body
    long long sendSeconds = 60;          // for the client to take the whole answer
    size_t maxBodyBytes = 8u << 20;      // chunked bodies counted without their framing
    size_t maxBufferedBytes = 64u << 20; // request bodies held at once, all connections together
    size_t connectionsPerAddress = 16;
    size_t connectionsPerAccount = 16;   // from the first call with a session to the close
    size_t maxConnections = 512;
    size_t workerThreads = 8;            // requests handled at once
    size_t hashConcurrency = 2;          // password hashes at once
    size_t hashWaiting = 2;              // requests waiting for one; more get the fault Busy
    unsigned loginFreeFailuresPerName = 5;
    unsigned loginFreeFailuresPerAddress = 20;
    long long loginBackoffSeconds = 1;   // doubles with every further failure
    long long loginBackoffMaxSeconds = 300;
    long long loginMemorySeconds = 3600; // failures are forgotten after this long without one
    size_t signUpsPerAddress = 20;       // accounts one client address may make in a window
    long long signUpWindowSeconds = 3600;

    // [quota], per account
    long long maxDocuments = 10000;      // tracks documents and Didi documents kept
    long long maxTracks = 100000;        // tracks and user tools
    long long maxBytes = 256ll << 20;    // bytes of the documents kept (tracks documents with their answers)

    ServiceConfig();
    // Reads the file over the defaults; throws std::runtime_error naming the bad line.
    static ServiceConfig Load(const std::filesystem::path& file);
};

}  // namespace service
