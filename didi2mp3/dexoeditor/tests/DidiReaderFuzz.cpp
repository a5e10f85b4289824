// Fuzzes the reading of a Didi document's values: each input line "Name=value" is one
// ATTRIBUTE; the reader and the lyric splitter must take anything without harm.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "didi2mp3/dexoeditor/Composition.h"
#include "didi2mp3/dexoeditor/MusicFile.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/kernel/Text.h"

namespace {
std::unique_ptr<CMusicFile> g_music;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetAudioOutput(platform::AudioOutput::NullManualClock);
    const auto path = std::filesystem::temp_directory_path() / "dezodu-didi-fuzz.ogg";
    testing_support::Pcm pcm = testing_support::Silence(0.2);
    testing_support::Append(pcm, testing_support::Tone(1.0, 440, 0.4));
    testing_support::WriteAudioFile(path, pcm);
    g_music = std::make_unique<CMusicFile>();
    g_music->Load(path.wstring().c_str());
    std::vector<DWORD> levels;
    g_music->ScanLevels(&levels);
    std::filesystem::remove(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = platform::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    CComposition::Attributes attributes;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(at, end - at);
        const size_t eq = line.find(L'=');
        if (eq != std::wstring::npos)
            attributes.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    auto lookup = [&attributes](const std::wstring& name) -> std::optional<std::wstring> {
        for (const auto& [key, value] : attributes)
            if (key == name)
                return value;
        return std::nullopt;
    };
    CComposition model;
    model.ReadAttributes(L"id", text, lookup, attributes.size(), *g_music);
    model.BuildAttributes(*g_music);
    return 0;
}
