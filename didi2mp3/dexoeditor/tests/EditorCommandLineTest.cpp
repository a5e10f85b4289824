// The editor's command line: which switch a whole line gives.
#include <gtest/gtest.h>

#include "didi2mp3/dexoeditor/EditorCommandLine.h"

namespace {

TEST(EditorCommandLine, SwitchTable) {
    struct Case {
        const wchar_t* line;
        EditorCommand command;
    };
    const Case cases[] = {
        {L"/usr/bin/didieditor -Embedding", EditorCommand::Server},
        {L"/usr/bin/didieditor -embedding", EditorCommand::Server},
        {L"/usr/bin/didieditor /Automation", EditorCommand::Server},
        {L"/usr/bin/didieditor /REGSERVER", EditorCommand::RegServer},
        {L"/usr/bin/didieditor -RegServer", EditorCommand::RegServer},
        {L"/usr/bin/didieditor /UnregServer", EditorCommand::UnregServer},
        // A path with '-' and '/' before the switch still finds it.
        {L"/opt/didi-editor/bin/didieditor -Embedding", EditorCommand::Server},
        {L"/opt/x-RegServer/didieditor /UnregServer", EditorCommand::UnregServer},
        // The switch must be the rest of the line.
        {L"/usr/bin/didieditor /RegServer /s", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor -Embedding extra", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor Embedding", EditorCommand::StandAlone},
        // Stand-alone, with a file whose path holds '-' and '/'.
        {L"/usr/bin/didieditor", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor /home/me/music/my-song.mp3", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor /home/me/-Embedding.mp3", EditorCommand::StandAlone},
        // A path whose last part reads like a switch is no switch: only a whole argument is.
        {L"/usr/bin/didieditor /some/folder/unregserver", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor /some/folder/RegServer", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor /tmp/x-Embedding", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor a/Automation", EditorCommand::StandAlone},
        {L"/usr/bin/didieditor -unregserver", EditorCommand::UnregServer},
        {L"", EditorCommand::StandAlone},
        {L"-", EditorCommand::StandAlone},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseEditorCommandLine(c.line), c.command) << c.line;
}

TEST(EditorCommandLine, TheArgumentsJoinWithBlanks) {
    char program[] = "/opt/didi-editor/didieditor";
    char option[] = "-Embedding";
    char* argv[] = {program, option};
    EXPECT_EQ(JoinCommandLine(2, argv), L"/opt/didi-editor/didieditor -Embedding");
    EXPECT_EQ(ParseEditorCommandLine(JoinCommandLine(2, argv)), EditorCommand::Server);
    EXPECT_EQ(JoinCommandLine(1, argv), L"/opt/didi-editor/didieditor");
}

}  // namespace
