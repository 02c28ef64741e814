/*
 * Runs the file helpers against real files in a temporary folder, or against a pipe, and checks
 * the returned status or errno value together with what is left behind. The two writing helpers
 * must leave the old files whole when they refuse or fail, so those tests read the files and, for
 * the replacement, count the folder's entries. The two reading helpers are tried at and just past
 * their size limit, where the result changes from kOk to kTooLarge.
 */
#include "host/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace zrk::host {
namespace {

TEST(HostFiles, AStreamedReplacementKeepsTheOldFileUntilItIsCompleteAndLeavesNothingWhenItFails) {
    test::TempDir dir;
    const std::string path = dir.file("OUT.wav");
    test::write_text(path, "old");
    std::string error;
    EXPECT_FALSE(write_file_atomic_with(
        path,
        [](int fd, std::string& fill_error) {
            // Some bytes go out before the failure, so there is unfinished output to throw away
            // and not just an unused descriptor.
            EXPECT_EQ(::write(fd, "half", 4), 4);
            fill_error = "the source ran dry";
            return false;
        },
        error));
    EXPECT_EQ(error, "the source ran dry");
    EXPECT_EQ(test::read_text(path), "old");
    // The one entry is OUT.wav itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    ASSERT_TRUE(write_file_atomic_with(
        path, [](int fd, std::string&) { return ::write(fd, "new file", 8) == 8; }, error))
        << error;
    EXPECT_EQ(test::read_text(path), "new file");
    // A file made by mkstemp would be readable by its owner alone, so the mode of the finished
    // file is checked too.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(HostFiles, ARenameNeverReplacesAFileNorMovesADirectory) {
    test::TempDir dir;
    const std::string from = dir.file("SONG.MDC");
    const std::string to = dir.file("SONG.$$$");
    test::write_text(from, "old");
    test::write_text(to, "in the way");
    // The result is an errno value, with 0 for success, so the cases compare it directly and do
    // not read errno.
    EXPECT_EQ(rename_no_replace(from, to), EEXIST);
    EXPECT_EQ(test::read_text(from), "old");
    EXPECT_EQ(test::read_text(to), "in the way");

    std::filesystem::remove(to);
    EXPECT_EQ(rename_no_replace(from, to), 0);
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(test::read_text(to), "old");
    EXPECT_EQ(rename_no_replace(from, to), ENOENT);

    std::filesystem::create_directory(dir.file("FOLDER.MDC"));
    // The new name is free here, so the refusal comes from the source being a directory and not
    // from a clash of names.
    EXPECT_EQ(rename_no_replace(dir.file("FOLDER.MDC"), dir.file("FOLDER.$$$")), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("FOLDER.MDC")));
}

TEST(HostFiles, AStreamIsReadToItsEndOrRefusedOnceItGivesMoreThanTheLimit) {
    // An empty stream, one of exactly the limit and one a single byte over it: 70000 still fits,
    // 70001 does not.
    for (const std::size_t size_bytes : {std::size_t{0}, std::size_t{70000}, std::size_t{70001}}) {
        int pipe_fds[2];
        // This must succeed before the thread starts: a failed ASSERT returns from the test, and
        // destroying a thread that was not joined ends the program.
        ASSERT_EQ(::pipe(pipe_fds), 0);
        // A writer of its own, since the bytes are more than a pipe holds.
        std::thread writer([&] {
            const std::vector<std::uint8_t> bytes(size_bytes, 0x41);
            std::string write_error;
            write_all(pipe_fds[1], bytes.data(), bytes.size(), write_error);
            ::close(pipe_fds[1]);
        });
        std::vector<std::uint8_t> out;
        std::string error;
        const ReadStatus status = read_open_stream(pipe_fds[0], 70000, out, error);
        // What the reader leaves unread must not keep the writer waiting.
        std::vector<std::uint8_t> rest(4096);
        // The loop ends when read gives 0, which happens once the writer has closed its end.
        // Joining before this could wait forever on a writer blocked by a full pipe.
        while (::read(pipe_fds[0], rest.data(), rest.size()) > 0) {
        }
        writer.join();
        ::close(pipe_fds[0]);
        if (size_bytes <= 70000) {
            EXPECT_EQ(status, ReadStatus::kOk) << error;
            EXPECT_EQ(out.size(), size_bytes);
        } else {
            EXPECT_EQ(status, ReadStatus::kTooLarge);
            EXPECT_EQ(error, "more than 70000 bytes");
            // The bytes read before the limit was passed are not handed over as if they were the
            // whole stream.
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(HostFiles, AReadIntoAKeptBufferTakesARegularFileOfAtMostItsSize) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        ReadStatus status;
        std::string read;  // what the buffer holds after a read of kOk
        const char* error;
    };
    // The text is captured by value because the returned function runs after file_of has returned.
    const auto file_of = [](std::string text) {
        return [text](const std::string& p) { test::write_text(p, text); };
    };
    const std::vector<Case> cases = {
        {"exactly the room", file_of("memory 8"), ReadStatus::kOk, "memory 8", nullptr},
        {"less than the room", file_of("mem"), ReadStatus::kOk, "mem", nullptr},
        {"more than the room", file_of("memory 9!"), ReadStatus::kTooLarge, "",
         "larger than 8 bytes (9 bytes)"},
        {"missing", [](const std::string&) {}, ReadStatus::kMissing, "", nullptr},
        // Never waited on, let alone read.
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         ReadStatus::kNotRegular, "", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.file("MACHINE.RAM");
        c.make(path);
        std::array<std::uint8_t, 8> room{};
        // No read into 8 bytes can give 99, so a size that was never set does not pass for an
        // empty file.
        std::size_t size_bytes = 99;
        std::string error;
        EXPECT_EQ(read_regular_file_into(path, room, size_bytes, error), c.status);
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        }
        // The size and the buffer are looked at only after kOk; for the other results just the
        // status and, where one is given, the error text count.
        if (c.status == ReadStatus::kOk) {
            EXPECT_EQ(std::string(room.begin(), room.begin() + static_cast<long>(size_bytes)),
                      c.read);
        }
    }
}
}  // namespace
}  // namespace zrk::host
