/*
 * Writes a run of identical silent frames, then has TagLib add the tag to the finished file.
 */
#include "outside/folderindexer/tests/TaggedFiles.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <fstream>
#include <stdexcept>

namespace testing_support {

void WriteTaggedMp3(const std::filesystem::path& path, int seconds, const std::string& title,
                    const std::string& album, const std::string& artist) {
    // The division gives 417.96, and the fraction is dropped.
    constexpr int kFrameBytes = 417;  // 144 * 128000 / 44100
    std::string frame(kFrameBytes, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    // A frame holds 1152 samples. For 10 seconds, 441000 samples round up to 383 frames, plus 3
    // makes 386, about 10.08 seconds, so whole seconds still read 10.
    const int frames = (seconds * 44100 + 1151) / 1152 + 3;  // a little over `seconds`
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner scope closes the stream, so all frames are on disk before TagLib opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < frames; ++i) out << frame;
    }
    TagLib::MPEG::File file(path.c_str());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (!tag) throw std::runtime_error("no tag for " + path.string());
    if (!title.empty()) tag->setTitle(TagLib::String(title, TagLib::String::UTF8));
    if (!album.empty()) tag->setAlbum(TagLib::String(album, TagLib::String::UTF8));
    if (!artist.empty()) tag->setArtist(TagLib::String(artist, TagLib::String::UTF8));
    if (!file.save()) throw std::runtime_error("could not tag " + path.string());
}

}  // namespace testing_support
