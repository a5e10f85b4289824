// How a track's search texts are made from its tags and its file name. Texts are UTF-8;
// only ASCII characters are looked at, so multi-byte characters pass unchanged.
#pragma once

#include <string>

namespace razazaza {

// The artist: what stands before the first '-', without digits, blanks and underscores
// at either end. Without a '-': empty when `strict`, else the whole text.
std::string GuessArtistFromFileName(const std::string& text, bool strict);

// The title: what stands between the last '-' (or the start) and the last '.' (or the
// end), without leading blanks, '-' and underscores. When it has a '(' it is cut before
// it, and the blanks and underscores before the '(' go too. Else, when not `strict`,
// the whole text comes back unchanged.
std::string GuessTitleFromFileName(const std::string& text, bool strict);

// Both guesses, not strict, one after the other, in place.
void CleanLookupText(std::string& text);

}  // namespace razazaza
