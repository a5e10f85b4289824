// The web pages the program opens in the user's browser. Only http and https addresses are
// opened; anything else is refused and logged.
#pragma once

#include <string>

// "<web site>/help.aspx".
std::string HelpPageUrl();
// "<web site>/gui.aspx?login=<user name, URL-escaped>&hash=<MD5 of the password, 32
// lower-case hexadecimal digits>".
std::string AccountPageUrl(const std::string& user, const std::string& password);
// The community site's start page, where the users who are live show: "<community site>/".
std::string LiveUsersPageUrl();
// The streaming service's sign-up page: "<streaming site>/channels/signup".
std::string BroadcastSignupPageUrl();
// Percent-encodes every byte but the unreserved ones (letters, digits, "-._~").
std::string UrlEscape(const std::string& text);
// Opens `url` with the shell's "open" verb; false (logged) when it is not an http or https
// address or cannot be opened.
bool OpenWebPage(const std::string& url);
