// The service's configuration file (INI):
//   [versions]   mandatory_version, mandatory_link, optional_version, optional_link
//   [accounts]   virtual_accessory (new accounts' flag), session_idle_seconds,
//                pwhash_opslimit, pwhash_memlimit
//   [catalogue]  folder (the accessory archives and index.xml), max_archive_bytes
//   [service]    public_url (the address written into the WSDL)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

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

    ServiceConfig();
    // Reads the file over the defaults; throws std::runtime_error naming the bad line.
    static ServiceConfig Load(const std::filesystem::path& file);
};

}  // namespace service
