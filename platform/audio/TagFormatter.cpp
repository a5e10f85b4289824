/*
 * Reads a music file's tags into a map with four-letter keys and expands format strings against
 * it. Format hands the text to Expand, which copies plain characters and replaces "%" names; a
 * name that starts with "I" and is followed by "(" goes to Call, which expands its arguments
 * through Expand again, so functions nest. One cursor, `at`, is passed by reference through this
 * recursion, and each step leaves it just after what it consumed.
 */
#include "platform/audio/TagFormatter.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <cctype>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include <vector>

#include "platform/kernel/Text.h"

namespace platform::audio {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    // Text made only of blanks brings both ends together and gives an empty string.
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Wide case mapping without depending on the process's locale.
wchar_t Upper(wchar_t c) {
    // Made once on first use and kept; if the system lacks this locale, the process's own is used.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc))
               : static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
}
wchar_t Lower(wchar_t c) {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc))
               : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}
bool IsAlpha(wchar_t c) {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc ? iswalpha_l(static_cast<wint_t>(c), loc) != 0 : std::iswalpha(static_cast<wint_t>(c)) != 0;
}

// The first letter of every blank-separated word upper case, every other letter lower case.
std::string Capitalise(const std::string& text) {
    std::wstring wide = Utf8ToWide(text);
    bool wordStart = true;
    for (wchar_t& c : wide) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            wordStart = true;
        } else if (IsAlpha(c)) {
            c = wordStart ? Upper(c) : Lower(c);
            // Only a letter ends the word start, so "2pac" becomes "2Pac", while the apostrophe in
            // "don't" starts no new word.
            wordStart = false;
        }
    }
    return WideToUtf8(wide);
}

std::string MapCase(const std::string& text, bool upper) {
    // Goes through wide characters because a non-ASCII letter takes several bytes in UTF-8 and
    // cannot be mapped byte by byte.
    std::wstring wide = Utf8ToWide(text);
    for (wchar_t& c : wide)
        c = upper ? Upper(c) : Lower(c);
    return WideToUtf8(wide);
}

}  // namespace

TagFormatter TagFormatter::FromFile(const std::string& path) {
    std::map<std::string, std::string> tags;
    // `false` skips reading the audio properties, as only tags are needed. A file that TagLib
    // cannot read leaves the map empty, and tag names then expand to nothing.
    TagLib::FileRef file(path.c_str(), false);
    if (!file.isNull() && file.tag()) {
        const TagLib::Tag* tag = file.tag();
        tags["ARTI"] = tag->artist().to8Bit(true);
        tags["TITL"] = tag->title().to8Bit(true);
        tags["ALBM"] = tag->album().to8Bit(true);
        tags["GNRE"] = tag->genre().to8Bit(true);
        tags["CMNT"] = tag->comment().to8Bit(true);
        // TagLib gives 0 for a missing year or track; leaving the key out keeps a "0" from the
        // text and lets IFV1 and IFV2 see it as empty.
        if (tag->year())
            tags["YEAR"] = std::to_string(tag->year());
        if (tag->track())
            tags["TRCK"] = std::to_string(tag->track());
        const auto properties = file.file()->properties();
        if (auto it = properties.find("COMPOSER"); it != properties.end() && !it->second.isEmpty())
            tags["COMP"] = it->second.front().to8Bit(true);
    }
    return TagFormatter(std::move(tags));
}

std::string TagFormatter::Format(const std::string& format) const {
    size_t at = 0;
    std::string result;
    while (at < format.size()) {
        // Outside an argument "," and ")" are plain text, so "a, b" comes out unchanged.
        result += Expand(format, at, false);
        if (at < format.size())  // a stray "," or ")" at the top level is plain text
            result += format[at++];
    }
    return result;
}

// Expands from `at` up to the end, or (inside an argument) up to a "," or ")" at this level.
std::string TagFormatter::Expand(const std::string& text, size_t& at, bool inArgument) const {
    std::string result;
    while (at < text.size()) {
        const char c = text[at];
        // Stops on the separator without consuming it; Call needs to see which of the two it was.
        if (inArgument && (c == ',' || c == ')'))
            break;
        if (c != '%') {
            result += c;
            ++at;
            continue;
        }
        // An escaped character is copied literally: "100%%" gives "100%", and "%," inside an
        // argument does not split it.
        if (at + 1 < text.size() && (text[at + 1] == '%' || text[at + 1] == '(' || text[at + 1] == ')' ||
                                     text[at + 1] == ',')) {
            result += text[at + 1];
            at += 2;
            continue;
        }
        size_t end = at + 1;
        // Takes at most four characters, so "%TITLE" is read as TITL followed by a plain "E".
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) || std::isdigit(static_cast<unsigned char>(text[end]))) && end - at <= 4)
            ++end;
        const std::string name = text.substr(at + 1, end - at - 1);
        if (name.size() == 4 && end < text.size() && text[end] == '(' && name[0] == 'I') {
            at = end + 1;
            result += Call(name, text, at);
        } else if (name.size() == 4) {
            // A tag that is not in the map adds nothing, but its name is still skipped.
            auto it = m_tags.find(name);
            if (it != m_tags.end())
                result += it->second;
            at = end;
        } else {
            // Not a full name: the "%" stays and the rest is read as plain text, so "50% off" is
            // unchanged.
            result += c;
            ++at;
        }
    }
    return result;
}

std::string TagFormatter::Call(const std::string& name, const std::string& text, size_t& at) const {
    std::vector<std::string> args;
    for (;;) {
        // `at` starts just after "(". Each pass takes one argument and its separator; a missing
        // ")" ends the call at the end of the text. Even "()" gives one argument, an empty one.
        args.push_back(Expand(text, at, true));
        if (at >= text.size())
            break;
        if (text[at++] == ')')
            break;
    }
    // An argument that was not written counts as empty, so IFV2 may omit its third.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    if (name == "ITRM")
        return Trim(arg(0));
    if (name == "ICAP")
        return Capitalise(arg(0));
    if (name == "IUPC")
        return MapCase(arg(0), true);
    if (name == "ILWR")
        return MapCase(arg(0), false);
    if (name == "IFV1")
        return arg(0).empty() ? std::string() : arg(1);
    // With no artist, "%IFV2(%ARTI,by %ARTI,unknown)" has the arguments "", "by " and "unknown"
    // and gives "unknown". All three are expanded before the choice.
    if (name == "IFV2")
        return arg(0).empty() ? arg(2) : arg(1);
    // An unknown function gives nothing, though its arguments have been consumed.
    return std::string();
}

}  // namespace platform::audio
