// Accessory archives made by real programs (Info-ZIP's zip, 7z, Python's zipfile), the
// ways users pack a folder: what every reader of accessory archives must open.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The files of the sample accessory "Hat_red_01", relative to the folder that holds it:
// its three icons (large enough for every method to compress them), a file in a
// subfolder and one with a UTF-8 name.
const std::vector<std::pair<std::string, std::string>>& SampleAccessoryFiles();

// One way to pack the sample accessory: `argv` runs in the folder that holds it and
// writes the archive to `output` there, or to its standard output (a pipe) when
// `output` is empty.
struct ToolPacking {
    std::string what;
    std::vector<std::string> argv;
    std::string output;
    bool folderEntry = true;     // the archive holds the folder entry "Hat_red_01/"
    unsigned method = 0;         // for the unsupported ones: the method of the icons
};

// Archives the readers take: Info-ZIP (plain, stored, without folder entries, streamed
// with data descriptors, through a pipe, zip64), 7z (Deflate, Copy, BZip2) and Python's
// zipfile (streamed, zip64, without a folder entry).
std::vector<ToolPacking> SupportedPackings();
// Archives whose icons are packed with a method no reader here unpacks (7z's Deflate64,
// LZMA and PPMd).
std::vector<ToolPacking> UnsupportedPackings();

// Writes the sample accessory below `work` and packs it; a program that is missing or
// fails fails the test (the bytes are then empty).
std::vector<unsigned char> Pack(const ToolPacking& packing, const std::filesystem::path& work);

}  // namespace testing_support
