#include "host/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace zrk::host {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777u;
}

bool write_text_to(const TempFile& temp, const std::string& text) {
    std::string error;
    return write_all(temp.fd(), text.data(), text.size(), error);
}

// Sets the umask for a test and puts the old one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

TEST(TempFile, TheNameHasOneFormMadeForItsTarget) {
    test::TempDir dir;
    std::string error;
    std::optional<TempFile> temp = TempFile::create_beside(dir.file("OUT.wav"), error);
    ASSERT_TRUE(temp) << error;
    const std::string name = basename_of(temp->path());
    EXPECT_EQ(dirname_of(temp->path()), dir.path());
    EXPECT_TRUE(is_temp_file_name(name)) << name;
    EXPECT_TRUE(is_temp_file_name_of(name, "OUT.wav")) << name;
    EXPECT_FALSE(is_temp_file_name_of(name, "OUT.wa")) << name;
    EXPECT_FALSE(is_temp_file_name_of(name, "OUT.wav2")) << name;
    // The random part is what mkstemp would give: six letters or digits.
    EXPECT_EQ(name.rfind(kTempFileMarker, 0), 0u);
    EXPECT_EQ(name.size(), std::string(kTempFileMarker).size() + 7 + 7);

    // Names a user may well choose are not ours.
    for (const char* other :
         {"OUT.wav.tmpA1b2C3", "MACHINE.RAM.tmp.bak01", ".zrk-tmp.", ".zrk-tmp.a1B2c3",
          ".zrk-tmp.a1B2c3.", ".zrk-tmp.a1B2c.OUT", ".zrk-tmp.a1_2c3.OUT", ".zrk-tmp-a1B2c3.OUT",
          ".zrk-OUT.wav.a1B2c3", "zrk-tmp.a1B2c3.OUT"}) {
        EXPECT_FALSE(is_temp_file_name(other)) << other;
    }

    // A target of the longest name the host holds still gets one, and it
    // is known as that target's.
    const std::string longest(255, 'n');
    temp = TempFile::create_beside(dir.file(longest), error);
    ASSERT_TRUE(temp) << error;
    EXPECT_LE(basename_of(temp->path()).size(), 255u);
    EXPECT_TRUE(is_temp_file_name_of(basename_of(temp->path()), longest));
}

TEST(TempFile, NamesMadeAtOnceForOneTargetNeverMeet) {
    test::TempDir dir;
    const std::string target = dir.file("OUT.MDC");
    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<TempFile> held;
            for (int i = 0; i < kEach; ++i) {
                std::string error;
                std::optional<TempFile> temp = TempFile::create_beside(target, error);
                if (!temp) return;
                made[t].push_back(basename_of(temp->path()));
                held.push_back(std::move(*temp));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::string> names;
    for (const auto& some : made) names.insert(names.end(), some.begin(), some.end());
    ASSERT_EQ(names.size(), std::size_t{kThreads * kEach});
    for (const std::string& name : names)
        EXPECT_TRUE(is_temp_file_name_of(name, "OUT.MDC")) << name;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // Every file was given up: none is left.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(TempFile, TheLastStepReplacesOnlyWhenAllowed) {
    test::TempDir dir;
    const std::string target = dir.file("L.MDC");
    std::string error;

    // A target that appeared while the file was written is kept.
    std::optional<TempFile> temp = TempFile::create_beside(target, error);
    ASSERT_TRUE(temp) << error;
    ASSERT_TRUE(write_text_to(*temp, "new"));
    test::write_text(target, "appeared meanwhile");
    EXPECT_EQ(temp->commit(Replace::kRefused, Durability::kFlushed, error), EEXIST);
    EXPECT_EQ(test::read_text(target), "appeared meanwhile");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"L.MDC"});

    // Allowed, it replaces in one step; refused, it makes a new file.
    temp = TempFile::create_beside(target, error);
    ASSERT_TRUE(temp) << error;
    ASSERT_TRUE(write_text_to(*temp, "new"));
    EXPECT_EQ(test::read_text(target), "appeared meanwhile");
    ASSERT_EQ(temp->commit(Replace::kAllowed, Durability::kFlushed, error), 0) << error;
    EXPECT_EQ(test::read_text(target), "new");
    const std::string fresh = dir.file("NEW.MDC");
    temp = TempFile::create_beside(fresh, error);
    ASSERT_TRUE(temp) << error;
    ASSERT_TRUE(write_text_to(*temp, "fresh"));
    ASSERT_EQ(temp->commit(Replace::kRefused, Durability::kCached, error), 0) << error;
    EXPECT_EQ(test::read_text(fresh), "fresh");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"L.MDC", "NEW.MDC"}));

    // Given up, or dropped on an error path, it leaves nothing.
    temp = TempFile::create_beside(target, error);
    ASSERT_TRUE(temp) << error;
    ASSERT_TRUE(write_text_to(*temp, "half"));
    temp.reset();
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"L.MDC", "NEW.MDC"}));
    EXPECT_EQ(test::read_text(target), "new");
}

TEST(TempFile, AReplacementKeepsTheOldModeAndANewFileTakesTheUmask) {
    test::TempDir dir;
    const ScopedUmask mask(027);
    std::string error;
    for (const unsigned mode : {0600u, 0640u, 0664u, 0755u}) {
        SCOPED_TRACE(mode);
        const std::string target = dir.file("SCORE.ZRK");
        test::write_text(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        std::optional<TempFile> temp = TempFile::create_beside(target, error);
        ASSERT_TRUE(temp) << error;
        // Never more open than the old file while it is written.
        EXPECT_EQ(mode_of(temp->path()), mode);
        ASSERT_TRUE(write_text_to(*temp, "new"));
        ASSERT_EQ(temp->commit(Replace::kAllowed, Durability::kCached, error), 0) << error;
        EXPECT_EQ(mode_of(target), mode);
        EXPECT_EQ(test::read_text(target), "new");
    }
    // A new file: the usual mode less the umask, whatever the old default.
    for (const bool executable : {false, true}) {
        const std::string target = dir.file(executable ? "NEW.EXE" : "NEW.MDC");
        std::optional<TempFile> temp = TempFile::create_beside(target, error, executable);
        ASSERT_TRUE(temp) << error;
        ASSERT_EQ(temp->commit(Replace::kRefused, Durability::kCached, error), 0) << error;
        EXPECT_EQ(mode_of(target), executable ? 0750u : 0640u);
    }
    // The whole-file writer goes through the same routine.
    const std::string private_file = dir.file("PRIVATE.RAM");
    test::write_text(private_file, "old");
    ASSERT_EQ(::chmod(private_file.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_atomic(private_file, {'n', 'e', 'w'}, error)) << error;
    EXPECT_EQ(mode_of(private_file), 0600u);
}

TEST(TempFile, WhatTheCallerSawOfTheTargetGivesTheSameMode) {
    test::TempDir dir;
    const ScopedUmask mask(027);
    std::string error;
    test::write_text(dir.file("REAL.MDC"), "old");
    ASSERT_EQ(::chmod(dir.file("REAL.MDC").c_str(), 0604), 0);
    std::filesystem::create_symlink("REAL.MDC", dir.file("LINK.MDC"));
    // A regular file, a link (followed to the file it leads to) and a name
    // with nothing under it.
    const struct {
        const char* name;
        unsigned mode;
    } cases[] = {{"REAL.MDC", 0604u}, {"LINK.MDC", 0604u}, {"NEW.MDC", 0640u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.file(c.name);
        TargetSeen seen;
        seen.exists = ::lstat(target.c_str(), &seen.status) == 0;
        std::optional<TempFile> temp = TempFile::create_beside(target, error, false, &seen);
        ASSERT_TRUE(temp) << error;
        EXPECT_EQ(mode_of(temp->path()), c.mode);
    }
}

TEST(TempFile, ASweepTakesOnlyTheFilesNobodyHolds) {
    test::TempDir dir;
    std::string error;
    // A live writer's file, and one a killed run left.
    std::optional<TempFile> live = TempFile::create_beside(dir.file("OUT.MDC"), error);
    ASSERT_TRUE(live) << error;
    std::optional<TempFile> killed = TempFile::create_beside(dir.file("OUT.MDC"), error);
    ASSERT_TRUE(killed) << error;
    const std::string left = basename_of(killed->release());
    ASSERT_TRUE(test::file_exists(dir.file(left)));
    // Another target's leftover, a user's file and a link of our form.
    test::write_text(dir.file(".zrk-tmp.Other1.SONG.ZRK"), "left");
    test::write_text(dir.file("OUT.MDC.tmp.bak01"), "mine");
    std::filesystem::create_symlink(dir.file("OUT.MDC.tmp.bak01"),
                                    dir.file(".zrk-tmp.Link01.OUT.MDC"));

    // Only the target's own, when a target is named.
    SweptTempFiles swept = sweep_temp_files(dir.path(), "OUT.MDC");
    EXPECT_EQ(swept.removed, std::vector<std::string>{left});
    EXPECT_EQ(swept.in_use, std::vector<std::string>{basename_of(live->path())});
    EXPECT_TRUE(test::file_exists(dir.file(".zrk-tmp.Other1.SONG.ZRK")));

    // The whole folder otherwise; the live file stays until it is done.
    swept = sweep_temp_files(dir.path());
    EXPECT_EQ(swept.removed, std::vector<std::string>{".zrk-tmp.Other1.SONG.ZRK"});
    ASSERT_TRUE(write_text_to(*live, "whole"));
    ASSERT_EQ(live->commit(Replace::kRefused, Durability::kFlushed, error), 0) << error;
    EXPECT_EQ(test::read_text(dir.file("OUT.MDC")), "whole");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".zrk-tmp.Link01.OUT.MDC", "OUT.MDC",
                                                              "OUT.MDC.tmp.bak01"}));
    EXPECT_EQ(test::read_text(dir.file("OUT.MDC.tmp.bak01")), "mine");

    // A file still being finished (its data closed, its lock kept) is held.
    live = TempFile::create_beside(dir.file("OUT.MDC"), error);
    ASSERT_TRUE(live) << error;
    ASSERT_TRUE(live->finish_writing(Durability::kCached, error)) << error;
    EXPECT_EQ(sweep_temp_files(dir.path()).in_use.size(), 1u);
    EXPECT_TRUE(test::file_exists(live->path()));
}

}  // namespace
}  // namespace zrk::host
