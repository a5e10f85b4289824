/*
 * Builds small HTML pages as strings. Each page function assembles a body and hands it to Page,
 * which adds the document frame and the heading. Variable text goes through HtmlEscape on the way
 * in.
 */
#include "service/WebPages.h"

#include <openssl/evp.h>

namespace service {
namespace {

// Escapes the title, which appears both in the head and as the heading, but inserts the body as
// markup. Callers must therefore escape any variable text they put into the body.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title></head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n" + body + "</body></html>\n";
}

}  // namespace

// Both kinds of quote are replaced as well, so the result also fits inside a quoted attribute
// value. Escape a text once only: a second pass turns "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, so callers can tell it from a real digest, which has
    // 32 characters.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 becomes "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string HelpPage() {
    return Page("Dezodu help",
                "<p>Dezodu puts accessories on your face in your camera picture, live, for every program that "
                "uses a camera.</p>\n"
                "<ol>\n<li>Sign up and log in.</li>\n<li>Choose your camera in the properties.</li>\n"
                "<li>Pick accessories from the tool lists; choose the camera \"Dezodu\" in your other programs.</li>\n"
                "</ol>\n");
}

// An empty accessory list still gives a valid page, with an empty list under the heading.
std::string AccountPage(const std::string& userName, const std::vector<PageAccessory>& accessories) {
    std::string body = "<p>Signed in as <b>" + HtmlEscape(userName) + "</b>.</p>\n<h2>Your accessories</h2>\n<ul>\n";
    for (const PageAccessory& a : accessories)
        body += "<li>" + HtmlEscape(a.name) + ": " + HtmlEscape(a.description) + "</li>\n";
    body += "</ul>\n";
    return Page("Dezodu account", body);
}

std::string CommunityStartPage() {
    return Page("Dezodu community",
                "<p>This is the local stand-in of the community site. On the real site, the Dezodu users who are "
                "live right now show here.</p>\n");
}

std::string StreamingSignupPage() {
    return Page("Streaming sign-up",
                "<p>This is the local stand-in of the streaming service's sign-up page. On the real service you "
                "make the account and the channel that the broadcast dialog asks for.</p>\n");
}

std::string RefusedPage(const std::string& reason) {
    return Page("Dezodu account",
                "<p>" + (reason.empty() ? std::string("The login or the hash is wrong.") : HtmlEscape(reason)) + "</p>\n");
}

}  // namespace service
