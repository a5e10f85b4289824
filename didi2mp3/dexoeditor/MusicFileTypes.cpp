/*
 * Looks an extension up in the table by linear search, comparing lowercased characters.
 */
#include "didi2mp3/dexoeditor/MusicFileTypes.h"

#include <locale.h>
#include <wctype.h>

namespace {

wint_t Fold(wchar_t c) {
    // Created on first use and then kept, so folding does not follow the process's locale unless
    // newlocale fails.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc ? towlower_l(static_cast<wint_t>(c), loc) : towlower(static_cast<wint_t>(c));
}

bool SameNoCase(const wchar_t* a, const wchar_t* b) {
    for (; *a && *b; ++a, ++b)
        if (Fold(*a) != Fold(*b))
            return false;
    // True only if both ended together: L".mp" against L".mp3" compares 0 with '3'.
    return *a == *b;
}

}  // namespace

int GetMusicFileType(const wchar_t* extension) {
    if (!extension)
        return MUSIC_FILE_NONE;
    for (const MusicFileType& entry : MusicFileTypes)
        if (SameNoCase(extension, entry.extension))
            return entry.type;
    return MUSIC_FILE_NONE;
}
