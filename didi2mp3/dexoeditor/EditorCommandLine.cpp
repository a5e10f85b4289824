/*
 * Turns the program's arguments into one wide text and picks the start mode from the switch word
 * that ends it.
 */
#include "didi2mp3/dexoeditor/EditorCommandLine.h"

#include <cwctype>

#include "platform/kernel/Text.h"

namespace {

bool SameIgnoringCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

}  // namespace

EditorCommand ParseEditorCommandLine(std::wstring_view commandLine) {
    for (std::size_t at = commandLine.find_first_of(L"-/"); at != std::wstring_view::npos;
         at = commandLine.find_first_of(L"-/", at + 1)) {
        // A switch is a whole argument: a path's last part that reads like one is none.
        if (at > 0 && commandLine[at - 1] != L' ') continue;
        // The rest runs to the end of the line: "/opt/didieditor -Embedding" fails at both slashes
        // and matches at the '-', while "-Embedding x" matches nowhere.
        const std::wstring_view rest = commandLine.substr(at + 1);
        if (SameIgnoringCase(rest, L"RegServer")) return EditorCommand::RegServer;
        if (SameIgnoringCase(rest, L"UnregServer")) return EditorCommand::UnregServer;
        if (SameIgnoringCase(rest, L"Automation") || SameIgnoringCase(rest, L"Embedding")) return EditorCommand::Server;
    }
    return EditorCommand::StandAlone;
}

std::wstring JoinCommandLine(int argc, char** argv) {
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        // The blank is what ParseEditorCommandLine looks for before a switch.
        if (!line.empty()) line += L' ';
        line += platform::Utf8ToWide(argv[i]);
    }
    return line;
}
