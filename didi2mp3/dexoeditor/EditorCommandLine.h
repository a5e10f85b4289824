// The editor program's command line. The whole line (the program path included) is scanned
// for '-' and '/' that begin an argument; the text after one is compared, ignoring case,
// with the switch words. A switch counts only when it is the rest of the line, so only as
// the last argument and as a whole; otherwise the scan goes on after that character.
#pragma once

#include <string>
#include <string_view>

enum class EditorCommand {
    RegServer,    // "RegServer": register and exit
    UnregServer,  // "UnregServer": unregister and exit
    Server,       // "Automation" or "Embedding": serve ProxyEditor
    StandAlone,   // anything else
};

EditorCommand ParseEditorCommandLine(std::wstring_view commandLine);

// The program's command line as one text: the arguments joined by single blanks.
std::wstring JoinCommandLine(int argc, char** argv);
