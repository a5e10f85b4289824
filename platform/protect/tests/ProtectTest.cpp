/*
 * Checks sealing and opening through the public calls, and the key file behind them: its mode, the
 * refusal of one that is readable by others or is a link, and its creation by several processes at
 * once. Call runs either direction and returns the bytes or the error; Protect is for sealing that
 * must succeed. The last test needs a key folder without the symbolic link that the test before it
 * leaves in the key's place.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "testing/TempDir.h"
#include "platform/protect/Protect.h"
#include "platform/protect/ProtectKey.h"

namespace {

// The blob points into `bytes` without copying, so the string must outlive it. The cast is needed
// only because pbData is not const.
DATA_BLOB Blob(const std::string& bytes) {
    return {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Protects or unprotects; the result's bytes, or nothing with the error in `error`.
bool Call(bool protect, const std::string& in, std::string& out, DWORD& error, const std::string* entropy = nullptr) {
    DATA_BLOB input = Blob(in), extra{}, output{};
    if (entropy) extra = Blob(*entropy);
    // Cleared so that an error left by an earlier call is not taken for this one's.
    SetLastError(0);
    const BOOL ok = protect ? CryptProtectData(&input, L"password", entropy ? &extra : nullptr, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, entropy ? &extra : nullptr, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output);
    error = GetLastError();
    if (!ok) return false;
    // Copied before the buffer is released, as the caller owns what the call allocated.
    out.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return true;
}

std::string Protect(const std::string& in) {
    std::string out;
    DWORD error;
    EXPECT_TRUE(Call(true, in, out, error)) << error;
    return out;
}

}  // namespace

TEST(Protect, RoundTripsAndNeverShowsTheClearText) {
    // The explicit length 16 keeps the zero byte and the text after it; without it the string
    // would end at "secret".
    for (const std::string& clear : {std::string(), std::string("x"), std::string("secret\0with zero", 16),
                                     std::string(300, 'p')}) {
        const std::string sealed = Protect(clear);
        EXPECT_EQ(sealed.compare(0, 5, std::string("DZPB\1", 5)), 0);
        // An empty string is found in any text and a single byte may turn up by chance, so only
        // longer inputs are searched for.
        if (clear.size() > 1) {
            EXPECT_EQ(sealed.find(clear), std::string::npos);
        }
        EXPECT_NE(Protect(clear), sealed);  // a fresh nonce every time
        std::string back;
        DWORD error;
        ASSERT_TRUE(Call(false, sealed, back, error)) << error;
        EXPECT_EQ(back, clear);
    }
    struct stat st {};
    ASSERT_EQ(stat(platform::ProtectKeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(platform::ProtectKeyFile().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Protect, OnlyIntactBlobsOfThisUserAndEntropyOpen) {
    const std::string entropy = "salt";
    std::string sealed, out;
    DWORD error;
    ASSERT_TRUE(Call(true, "hunter2", sealed, error, &entropy));
    std::string tampered = sealed;
    // The last byte belongs to the ciphertext, so the blob still has a good marker and length and
    // must fail at the tag.
    tampered.back() ^= 1;
    struct Case {
        const char* what;
        std::string blob;
        const std::string* entropy;
    };
    // The first value (6 bytes) and the cut blob (20 bytes) are below the 45-byte minimum. The two
    // in the middle pass that check and fail only when the data is opened.
    const std::vector<Case> refused = {
        {"a scrambled-only value", "YWJj\r\n", nullptr},
        {"a changed byte", tampered, &entropy},
        {"no entropy", sealed, nullptr},
        {"a cut blob", sealed.substr(0, 20), &entropy},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(Call(false, c.blob, out, error, c.entropy)) << c.what;
        EXPECT_EQ(error, ERROR_INVALID_DATA) << c.what;
    }
    ASSERT_TRUE(Call(false, sealed, out, error, &entropy));
    EXPECT_EQ(out, "hunter2");

    // Another user (another configuration folder) has another key.
    testing_support::TempDir other;
    // The key path now leads to an empty folder, so the next call creates a second key there and
    // the blob no longer opens.
    setenv("XDG_CONFIG_HOME", other.Path().c_str(), 1);
    EXPECT_FALSE(Call(false, sealed, out, error, &entropy));
    EXPECT_EQ(error, ERROR_INVALID_DATA);
}

TEST(Protect, KeyFileThatOthersCouldReadOrPlantIsRefused) {
    Protect("first use creates the key");
    const auto file = platform::ProtectKeyFile();
    // Owner and file type are still right; only the read bits for group and others cause the
    // refusal.
    chmod(file.c_str(), 0644);
    std::string out;
    DWORD error;
    EXPECT_FALSE(Call(true, "x", out, error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);

    // A symbolic link in the key's place is not followed.
    testing_support::TempDir elsewhere;
    const auto target = elsewhere.Path() / "key";
    // The real key is moved and its mode set back to 0600, so the link itself is the only reason
    // left to refuse it.
    std::filesystem::rename(file, target);
    chmod(target.c_str(), 0600);
    std::filesystem::create_symlink(target, file);
    EXPECT_FALSE(Call(true, "x", out, error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // Parameters are checked before the key is loaded, so the unusable key file does not hide this
    // error.
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The children race only if no key exists yet, so the parent seals nothing before it forks.
TEST(Protect, ProcessesCreatingTheKeyAtOnceAgreeOnIt) {
    testing_support::TempDir dir;
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it does not run the rest of the test or the
        // destructor of `dir`, which the parent still needs.
        if (pid == 0) {
            std::string out;
            DWORD error;
            if (!Call(true, "value " + std::to_string(i), out, error)) _exit(1);
            // The temporary stream is flushed and closed at the end of this statement; _exit would
            // not do that for it.
            std::ofstream(dir.Path() / std::to_string(i), std::ios::binary) << out;
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent opens all six blobs with the key now in the file, so a child that had sealed with
    // a key of its own would show up here.
    for (int i = 0; i < kProcesses; ++i) {
        std::string back;
        DWORD error;
        ASSERT_TRUE(Call(false, testing_support::ReadFile(dir.Path() / std::to_string(i)), back, error)) << i;
        EXPECT_EQ(back, "value " + std::to_string(i));
    }
    // No temporary key files are left behind.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(platform::ProtectKeyFile().parent_path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}
