// dezodu-pipeline with a broken accessory folder: the error names the file, line and key
// at fault on standard error, and the program ends with status 1 before it runs.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/TempDir.h"

// posix_spawn takes the child's environment as an argument, so the test's own is handed on.
extern char** environ;

namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns void because ASSERT_TRUE leaves its function with a plain return; a failure ends this
// helper, not the test that called it.
void WritePng(const std::filesystem::path& file) {
    std::vector<std::uint8_t> rgba(8 * 8 * 4, 200);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 8;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows lie one after the other without gaps, here 32
    // bytes for each row of 8 pixels.
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), 0, nullptr));
}

// The status stays -1 when the program could not be started.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the program with its standard output and error each in a file of its own.
Outcome RunPipeline(const std::filesystem::path& scratch, std::vector<std::string> arguments) {
    const std::filesystem::path out = scratch / "stdout", err = scratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters because the cases share one scratch folder: without it, a shorter text would
    // leave the tail of the previous case's behind.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(DEZODU_PIPELINE_PROGRAM)};
    // The pointers lead into this function's own copy of the arguments, which must stay unchanged
    // until the spawn has returned.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, DEZODU_PIPELINE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return outcome;
    int status = 0;
    // The output files are read only after this wait, when the program has finished writing them.
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // An exit with 1 gives 1 and a death by signal 11 gives 1011, so a crash can't pass for an
    // exit status, which ends at 255.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    return outcome;
}

TEST(PipelineProgram, BrokenAccessoryFolderIsNamedOnStandardError) {
    testing_support::TempDir temp;
    struct Case {
        const char* name;
        const char* description;
        const char* reason;
    };
    const Case cases[] = {
        {"typo", "# a grey spot\nlayer image=spot.png colr=red\n", "accessory.txt line 2: unknown key \"colr\""},
        {"missing", "layer image=spot.png frames=spot.png,spot2.png\n",
         "accessory.txt line 1: picture \"spot2.png\" is missing from the folder"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path folder = temp.Path() / c.name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "accessory.txt") << c.description;
        // The picture that both descriptions name does exist, which leaves the misspelt key or
        // spot2.png as the single fault.
        WritePng(folder / "spot.png");
        const Outcome outcome = RunPipeline(temp.Path(), {"--accessory", folder.string(), "--seconds", "30"});
        EXPECT_EQ(outcome.status, 1) << c.name << ": " << outcome.err;
        EXPECT_EQ(outcome.err, "dezodu-pipeline: accessory \"" + folder.string() + "\": " + c.reason + "\n") << c.name;
        // The word would show that the pipeline had started in spite of the fault.
        EXPECT_EQ(outcome.out.find("running"), std::string::npos) << c.name << ": " << outcome.out;
    }
}

}  // namespace
