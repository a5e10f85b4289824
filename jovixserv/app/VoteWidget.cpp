/*
 * Builds a piece of HTML from fixed markup, the site's address and a user name. The markup is put
 * together around a marker first, and the escaped name takes the marker's place afterwards.
 */
#include "jovixserv/app/VoteWidget.h"

#include "jovixserv/app/WebPages.h"

namespace {

// It must match no other part of the markup, because every occurrence is replaced.
constexpr char kPlaceholder[] = "<DEZODU USER NAME HERE>";
constexpr char kPlayerCabinet[] = "https://fpdownload.macromedia.com/pub/shockwave/cabs/flash/swflash.cab";
constexpr char kPlayerPage[] = "https://www.macromedia.com/go/getflashplayer";

}  // namespace

std::string VoteWidgetText(const std::string& site, const std::string& user) {
    std::string text = std::string("<object id=\"dezodu_voting_vidget\" codebase=\"") + kPlayerCabinet +
                       "#version=6,0,40,0\"\n" +
                       "height=\"90\" width=\"71\" classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\">\n" +
                       "<param name=\"movie\" value=\"" + site + "/voting.swf?dezodu_user_name=" + kPlaceholder +
                       "\">\n" + "<param name=\"quality\" value=\"high\">\n" +
                       "<param name=\"wmode\" value=\"transparent\">\n" + "<param name=\"bgcolor\" value=\"ffffff\">\n" +
                       "<embed src=\"" + site + "/voting.swf?dezodu_user_name=1\"\n" +
                       "quality=\"high\" width=\"71\" height=\"90\" name=\"dezodu_voting_vidget\" "
                       "wmode=\"transparent\"\n" +
                       "src=\"" + site + "/images/VoteBlueIcon.gif\"/>\n" +
                       "type=\"application/x-shockwave-flash\" pluginspage=\"" + kPlayerPage + "\">\n" +
                       "</embed></object>";
    const std::string escaped = UrlEscape(user);
    // The search goes on behind the inserted name, so inserted text is not searched again, and an
    // empty name simply removes the marker. The array's size counts the terminating zero, hence
    // the - 1.
    for (size_t at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder, at + escaped.size()))
        text.replace(at, sizeof kPlaceholder - 1, escaped);
    return text;
}
