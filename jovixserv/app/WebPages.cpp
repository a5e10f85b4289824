/*
 * Builds page addresses from the configured sites and hands an address to the shell to open. The
 * builders only put text together; the check of the scheme sits in the opening function, so it
 * holds for addresses from elsewhere too.
 */
#include "jovixserv/app/WebPages.h"

#include <strings.h>

#include <cstdlib>
#include <memory>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/common/Md5.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Text.h"
#include "platform/shell/ShellExecute.h"

namespace {

bool IsWebAddress(const std::string& url) {
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

}  // namespace

std::string HelpPageUrl() { return GetWebsiteAddress() + "/help.aspx"; }

std::string LiveUsersPageUrl() { return GetCommunitySiteAddress() + "/"; }

std::string BroadcastSignupPageUrl() { return GetStreamingSiteAddress() + "/channels/signup"; }

std::string UrlEscape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that the shift yields an index from 0 to 15 for values above
    // 127 too: byte C3 becomes "%C3", and a space "%20".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string AccountPageUrl(const std::string& user, const std::string& password) {
    // The digest is released with free when the function ends. A null digest leaves the hash
    // parameter empty.
    std::unique_ptr<char, decltype(&std::free)> hash(Md5OfString(password.c_str()), &std::free);
    return GetWebsiteAddress() + "/gui.aspx?login=" + UrlEscape(user) + "&hash=" + (hash ? hash.get() : "");
}

bool OpenWebPage(const std::string& url) {
    if (!IsWebAddress(url)) {
        // The query is left out: the account page's carries the password's hash.
        const std::wstring line = L"Refused to open a web page that is not http or https: " +
                                  platform::Utf8ToWide(url.substr(0, url.find('?')));
        TRACE_POINT().Log(E_INVALIDARG, line.c_str());
        return false;
    }
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOW));
    // ShellExecute reports success by a value above 32.
    if (result <= 32) {
        TRACE_POINT().Check(HResultFromLastError());
        return false;
    }
    return true;
}
