/*
 * Checks two pure functions over tables of cases: the type number of a file extension, 0 for one
 * that is not known, and the text of a time.
 */
#include <gtest/gtest.h>

#include "didi2mp3/dexoeditor/MusicFile.h"
#include "didi2mp3/dexoeditor/MusicFileTypes.h"

TEST(MusicFileTypes, ExtensionsWithoutRegardToCase) {
    const struct {
        const wchar_t* extension;
        int type;
    } cases[] = {
        {L".mp3", 1}, {L".MP3", 1}, {L".Ogg", 2}, {L".ogg", 2}, {L".m4A", 3}, {L".M4A", 3},
        {L".wav", 0}, {L"", 0},     {L"mp3", 0},  {L".mp3 ", 0}, {L".mp", 0},  {L".mp33", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMusicFileType(c.extension), c.type) << c.extension;
    EXPECT_EQ(GetMusicFileType(nullptr), 0);
}

TEST(MusicFile, FormatTime) {
    // Whole hours are dropped and hundredths are cut, not rounded: 3725.5 s gives 2:05.50 and
    // 59.999 s gives 0:59.99.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {65.5, "1:05.50"}, {7.25, "0:07.25"}, {3605, "0:05.00"}, {0, "0:00.00"}, {3725.5, "2:05.50"}, {59.999, "0:59.99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMusicFile::FormatTime(c.seconds), c.text) << c.seconds;
}
