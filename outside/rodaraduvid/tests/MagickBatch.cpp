/*
 * Passes queued pictures through one external convert process, using binary PPM files in a scratch
 * folder. Add only stores a job; Run writes the inputs, starts the program, waits for it and reads
 * the outputs back in queue order. Failures surface as exceptions, and the folder's destructor
 * clears the files on that path too.
 */
#include "outside/rodaraduvid/tests/MagickBatch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* kConvert = "/usr/bin/convert";

// A private folder, removed with its files when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/magick-XXXXXX";
        // mkdtemp overwrites the X characters in place, so afterwards the pattern holds the real
        // folder name.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path File(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

void WritePpm(const TestPicture& picture, const std::filesystem::path& path) {
    if (picture.BytesPerPixel() != 3) throw std::invalid_argument("ImageMagick pictures have 3-byte pixels");
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.Width() << ' ' << picture.Height() << "\n255\n";
    // One write covers all rows, so they must lie back to back without padding.
    out.write(reinterpret_cast<const char*>(picture.Pixel(0, 0)),
              static_cast<std::streamsize>(picture.Width()) * picture.Height() * 3);
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

TestPicture ReadPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte ends the header. Skipping more would swallow leading pixel bytes
    // that happen to be 10 or 32.
    in.get();
    if (!in || magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        throw std::runtime_error("not an 8-bit PPM: " + path.string());
    TestPicture picture(width, height);
    in.read(reinterpret_cast<char*>(picture.Data()), static_cast<std::streamsize>(width) * height * 3);
    if (!in) throw std::runtime_error("short PPM: " + path.string());
    return picture;
}

}  // namespace

bool MagickBatch::Available() { return access(kConvert, X_OK) == 0; }

std::size_t MagickBatch::Add(const TestPicture& picture, int width, int height, const std::string& filter) {
    m_jobs.push_back({picture, width, height, filter});
    return m_jobs.size() - 1;
}

std::vector<TestPicture> MagickBatch::Run() {
    std::vector<Job> jobs;
    // Emptied before any work, so a run that throws leaves no old jobs and the next Add answers 0
    // again.
    jobs.swap(m_jobs);
    if (jobs.empty()) return {};
    ScratchFolder folder;
    // convert ( in-0.ppm -filter F -resize WxH! ) ( in-1.ppm ... ) -scene 0 out-%d.ppm
    std::vector<std::string> args = {kConvert};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::filesystem::path in = folder.File("in-" + std::to_string(i) + ".ppm");
        WritePpm(jobs[i].picture, in);
        std::ostringstream size;
        // The exclamation mark drops the aspect ratio: 320x240 resized to 400x400 would otherwise
        // come out as 400x300.
        size << jobs[i].width << 'x' << jobs[i].height << '!';
        // The parentheses confine each resize to its own picture; without them a later one would
        // also rescale those read before. No shell is involved, so nothing needs quoting.
        args.insert(args.end(), {"(", in.string(), "-filter", jobs[i].filter, "-resize", size.str(), ")"});
    }
    // Numbering from 0 makes output i belong to job i.
    args.insert(args.end(), {"-scene", "0", folder.File("out-%d.ppm").string()});
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, kConvert, nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("convert did not start (Debian package imagemagick)");
    int status = 0;
    // A signal can interrupt the wait; without repeating it, outputs might be read while convert
    // is still writing.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("convert failed");
    std::vector<TestPicture> result;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        TestPicture out = ReadPpm(folder.File("out-" + std::to_string(i) + ".ppm"));
        if (out.Width() != jobs[i].width || out.Height() != jobs[i].height)
            throw std::runtime_error("convert gave another size");
        result.push_back(std::move(out));
    }
    return result;
}

}  // namespace testing_support
