/*
 * Cuts artist and title out of free text by searching for a few separator characters and trimming
 * fillers around them. The guesses return new strings, and CleanLookupText chains them on one
 * text.
 */
#include "didi2mp3/razazaza/LookupText.h"

namespace razazaza {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsArtistFiller(char c) { return (c >= '0' && c <= '9') || IsBlank(c) || c == '_'; }

}  // namespace

std::string GuessArtistFromFileName(const std::string& text, bool strict) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return strict ? std::string() : text;
    size_t start = 0;
    while (start < dash && IsArtistFiller(text[start])) ++start;
    size_t end = dash;
    while (end > start && IsArtistFiller(text[end - 1])) --end;
    // "07 Band - Tune.mp3" gives "Band"; in "07 - Band - Tune.mp3" only filler precedes the first
    // dash, so the result is empty.
    return end > start ? text.substr(start, end - start) : std::string();
}

std::string GuessTitleFromFileName(const std::string& text, bool strict) {
    const size_t dot = text.rfind('.');
    const size_t end = dot == std::string::npos ? text.size() : dot;
    const size_t dash = text.rfind('-');
    // When the last dot stands before the last dash, start is already past end and the title comes
    // out empty.
    size_t start = dash == std::string::npos ? 0 : dash;
    while (start < end && (IsBlank(text[start]) || text[start] == '-' || text[start] == '_')) ++start;
    std::string title = start < end ? text.substr(start, end - start) : std::string();
    const size_t paren = title.find('(');
    if (paren != std::string::npos) {
        // "Band - Tune_(live).mp3" has "Tune_(live)" here and ends as "Tune".
        size_t cut = paren;
        while (cut > 0 && (IsBlank(title[cut - 1]) || title[cut - 1] == '_')) --cut;
        title.resize(cut);
        return title;
    }
    return strict ? title : text;
}

// "Tune (live)" has no dash, passes the first step whole and leaves the second as "Tune".
void CleanLookupText(std::string& text) {
    text = GuessArtistFromFileName(text, false);
    text = GuessTitleFromFileName(text, false);
}

}  // namespace razazaza
