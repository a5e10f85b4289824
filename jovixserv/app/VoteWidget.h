// The "Vote for Me" widget that the tray command puts on the clipboard: an HTML object with
// an embed element that shows the web site's voting movie for the user. The user name goes
// into the movie's address URL-escaped, so no stored value can change the markup around it.
#pragma once

#include <string>

// `site`: the web site's address (no trailing slash); `user`: the user value as stored.
std::string VoteWidgetText(const std::string& site, const std::string& user);
