/*
 * Checks how an artist and a title are guessed from a file name and how a search text is cleaned,
 * using tables of inputs and expected results. The strict guesses are cleaned as well, while the
 * others may return the name unchanged.
 */
#include <gtest/gtest.h>

#include "didi2mp3/razazaza/LookupText.h"

using namespace razazaza;

TEST(LookupText, GuessesFromFileNames) {
    struct Case {
        const char* file;
        const char* artist;  // strict
        const char* title;   // strict
    };
    // In the first case the artist is taken before the first '-', where "07 " leaves nothing, and
    // the title after the last '-' up to the '(': "Some Title". Underscores around a part are
    // trimmed like blanks, but one inside "Artist_Name" stays.
    const Case cases[] = {
        {"07 - Some Artist - Some Title (Live).mp3", "", "Some Title"},
        {"Artist_Name - Song.mp3", "Artist_Name", "Song"},
        {"Song.mp3", "", "Song"},
        {"Song", "", "Song"},
        {"a.b-c", "a.b", ""},
        {"", "", ""},
        {"-", "", ""},
        {"12_-_Band_-_Tune__(Remix).flac", "", "Tune"},
        {"Größe - Überall.mp3", "Größe", "Überall"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuessArtistFromFileName(c.file, true), c.artist) << c.file;
        EXPECT_EQ(GuessTitleFromFileName(c.file, true), c.title) << c.file;
    }
    // Not strict: without a '-' the artist is the whole text; without a '(' so is the title.
    EXPECT_EQ(GuessArtistFromFileName("Song.mp3", false), "Song.mp3");
    EXPECT_EQ(GuessTitleFromFileName("a.b-c", false), "a.b-c");
    EXPECT_EQ(GuessTitleFromFileName("Artist - Song.mp3", false), "Artist - Song.mp3");
}

TEST(LookupText, CleaningSearchTexts) {
    struct Case {
        const char* text;
        const char* cleaned;
    };
    // "01 Intro - Live" loses its number, the part from the '-' on and the blanks: "Intro". "Best
    // Of " has nothing to cut and stays as it is.
    const Case cases[] = {
        {"Best Of ", "Best Of "},  // an album cut at its last '-' keeps the blank
        {"Yesterday (Remastered 2009)", "Yesterday"},
        {"Some Artist", "Some Artist"},
        {"AC-DC", "AC"},
        {"01 Intro - Live", "Intro"},
        {"", ""},
        {"-", ""},
        {"(Untitled)", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // Works in place, so each case needs its own copy of the text.
        CleanLookupText(text);
        EXPECT_EQ(text, c.cleaned) << c.text;
    }
}
