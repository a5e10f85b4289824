/*
 * Packs one fixed sample folder with command-line programs and returns the archive bytes. The two
 * packing lists hold command lines as plain data; Pack writes the sample files, runs one command
 * in the work folder and picks up the result from a file or from standard output. Each command
 * names the folder "Hat_red_01" relative to that work folder.
 */
#include "platform/zip/tests/ToolArchives.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"
#include "testing/Tool.h"

namespace testing_support {
namespace {

// Appends a running digit to each copy: ("ab", 3) gives "ab0ab1ab2", and the digit returns to 0
// after 9. The colour icon, 28 characters plus a digit taken 300 times, comes to 8700 bytes.
std::string Repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text + std::to_string(i % 10);
    return out;
}

// Python's zipfile, writing to its standard output (a pipe: entries are streamed with
// data descriptors) or to a file; `extra` goes into every ZipFile.open call.
std::vector<std::string> Python(const std::string& target, bool folders, const std::string& extra) {
    // Sorting folders and files keeps the order of entries the same on every machine. Folder
    // entries are written only when the second argument is "folders".
    const std::string script =
        "import os, sys, zipfile\n"
        "target = sys.argv[1]\n"
        "out = sys.stdout.buffer if target == '-' else open(target, 'wb')\n"
        "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for root, dirs, files in os.walk('Hat_red_01'):\n"
        "        dirs.sort()\n"
        "        if sys.argv[2] == 'folders':\n"
        "            z.write(root)\n"
        "        for name in sorted(files):\n"
        "            path = os.path.join(root, name)\n"
        "            with open(path, 'rb') as f, z.open(path, 'w'" + extra + ") as w:\n"
        "                w.write(f.read())\n";
    // With -c the script sees the target as sys.argv[1] and the folder choice as sys.argv[2], so
    // this order must match the script.
    return {"python3", "-c", script, target, folders ? "folders" : "files"};
}

}  // namespace

// The static list is built once, so the returned reference stays valid. In the UTF-8 name, the "t"
// after \xbc ends the escape; a letter from a to f would be taken into it.
const std::vector<std::pair<std::string, std::string>>& SampleAccessoryFiles() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"Hat_red_01/Hat_red_01_Color50.bmp", Repeated("BM colour icon of a red hat ", 300)},
        {"Hat_red_01/Hat_red_01_Gray50.bmp", Repeated("BM grey icon of a red hat ", 300)},
        {"Hat_red_01/Hat_red_01_Color50.gif", Repeated("GIF89a animated icon ", 300)},
        {"Hat_red_01/model/accessory.txt", "layer image=hat.png anchor=forehead width=1.2\n"},
        {"Hat_red_01/H\xc3\xbctchen.txt", "a name in UTF-8\n"},
    };
    return files;
}

// An empty third field means the archive arrives on standard output; a final false marks packings
// that leave out the folder entry.
std::vector<ToolPacking> SupportedPackings() {
    return {
        {"zip -r", {"zip", "-qr", "a.zip", "Hat_red_01"}, "a.zip"},
        {"zip -r -0", {"zip", "-qr0", "a.zip", "Hat_red_01"}, "a.zip"},
        {"zip -r -D", {"zip", "-qrD", "a.zip", "Hat_red_01"}, "a.zip", false},
        {"zip -r -fd", {"zip", "-qr", "-fd", "a.zip", "Hat_red_01"}, "a.zip"},
        {"zip -r to a pipe", {"zip", "-qr", "-", "Hat_red_01"}, ""},
        {"zip -r -fz", {"zip", "-qr", "-fz", "a.zip", "Hat_red_01"}, "a.zip"},
        {"7z", {"7z", "a", "-tzip", "a.zip", "Hat_red_01"}, "a.zip"},
        {"7z Copy", {"7z", "a", "-tzip", "-mm=Copy", "a.zip", "Hat_red_01"}, "a.zip"},
        {"7z BZip2", {"7z", "a", "-tzip", "-mm=BZip2", "a.zip", "Hat_red_01"}, "a.zip"},
        {"python streamed", Python("-", true, ""), ""},
        {"python zip64", Python("a.zip", true, ", force_zip64=True"), "a.zip"},
        {"python without a folder entry", Python("a.zip", false, ""), "a.zip", false},
    };
}

// The last number is the zip method that UnzipGetItemA must report for the icons.
std::vector<ToolPacking> UnsupportedPackings() {
    return {
        {"7z Deflate64", {"7z", "a", "-tzip", "-mm=Deflate64", "a.zip", "Hat_red_01"}, "a.zip", true, 9},
        {"7z LZMA", {"7z", "a", "-tzip", "-mm=LZMA", "a.zip", "Hat_red_01"}, "a.zip", true, 14},
        {"7z PPMd", {"7z", "a", "-tzip", "-mm=PPMd", "a.zip", "Hat_red_01"}, "a.zip", true, 98},
    };
}

std::vector<unsigned char> Pack(const ToolPacking& packing, const std::filesystem::path& work) {
    for (const auto& [name, data] : SampleAccessoryFiles()) WriteFile(work / name, data);
    const ToolRun run = RunTool(packing.argv, work);
    EXPECT_EQ(run.status, 0) << packing.what << ": " << run.err;
    // EXPECT_ does not stop the function, so a failed program returns here before its missing
    // output is read.
    if (run.status != 0) return {};
    const std::string bytes = packing.output.empty() ? run.out : ReadFile(work / packing.output);
    EXPECT_FALSE(bytes.empty()) << packing.what << " wrote no archive";
    return {bytes.begin(), bytes.end()};
}

}  // namespace testing_support
