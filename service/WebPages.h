// The web site's pages that the program opens in the user's browser: the help page, the
// account page, and the pages the local service stands in for on the community site (its
// start page) and the streaming service's site (its sign-up page), as plain HTML.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

std::string HtmlEscape(std::string_view text);
// The MD5 digest of `text` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view text);

std::string HelpPage();
struct PageAccessory {
    std::string name;
    std::string description;
};
std::string AccountPage(const std::string& userName, const std::vector<PageAccessory>& accessories);
// The refusal page: the login or the hash is wrong, or `reason` when given.
std::string RefusedPage(const std::string& reason = {});
std::string CommunityStartPage();
std::string StreamingSignupPage();

}  // namespace service
