// Fuzzes the reading of a Didi document. An input whose first byte is odd is XML text as
// it comes; otherwise its lines "Name=value" become the ATTRIBUTE elements of a well-formed
// document, so that the value readers and the lyric splitter get most of the inputs. The
// model read must always write a document again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Text.h"

namespace {

std::unique_ptr<CMusicFile> g_music;

std::wstring Escaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'&')
            out += L"&amp;";
        else if (c == L'<')
            out += L"&lt;";
        else if (c == L'>')
            out += L"&gt;";
        else if (c == L'"')
            out += L"&quot;";
        else
            out += c;
    }
    return out;
}

std::wstring DocumentOfLines(const std::wstring& text) {
    std::wstring xml = L"<DidiResource><FILES/><ATTRIBUTES>";
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(at, end - at);
        const size_t eq = line.find(L'=');
        if (eq != std::wstring::npos)
            xml += L"<ATTRIBUTE Name=\"" + Escaped(line.substr(0, eq)) + L"\">" + Escaped(line.substr(eq + 1)) +
                   L"</ATTRIBUTE>";
        at = end + 1;
    }
    return xml + L"</ATTRIBUTES></DidiResource>";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
    const auto path = std::filesystem::temp_directory_path() / ("dezodu-didi-fuzz-" + std::to_string(getpid()) + ".ogg");
    testing_support::Pcm pcm = testing_support::Silence(0.2);
    // Clicks, so that the tempo is found once and then cached rather than sought for every input.
    testing_support::Append(pcm, testing_support::ClickTrack(120, 4.0));
    testing_support::WriteAudioFile(path, pcm);
    g_music = std::make_unique<CMusicFile>();
    g_music->Load(path.wstring().c_str());
    std::vector<DWORD> levels;
    g_music->ScanLevels(&levels);
    if (g_music->DetectBpm() == 0)
        std::abort();
    std::filesystem::remove(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::wstring text = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::wstring xml = (data[0] & 1) ? text : DocumentOfLines(text);
    CComposition model;
    model.Load(CComBSTR(L"id"), CComBSTR(std::wstring_view(xml)), *g_music);
    CComBSTR saved;
    if (!model.Save(&saved, *g_music))
        std::abort();
    return 0;
}
