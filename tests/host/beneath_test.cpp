// Opening a path beneath a directory: links that stay inside are followed,
// links and ".." that lead out are refused, by the kernel's resolution and by
// the resolved-path check that stands in for it.
#include "host/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

namespace zrk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class Beneath : public ::testing::TestWithParam<bool> {
protected:
    Beneath() {
        host::force_beneath_check(GetParam());
        root = top.file("drive");
        fs::create_directories(root + "/SUB");
        fs::create_directories(top.file("outside"));
        test::write_text(root + "/REAL.TXT", "inside");
        test::write_text(root + "/SUB/DEEP.TXT", "deep");
        test::write_text(top.file("outside/SECRET.TXT"), "secret");
        fs::create_symlink("REAL.TXT", root + "/REL.TXT");
        fs::create_symlink(root + "/REAL.TXT", root + "/ABS.TXT");
        fs::create_symlink("../REAL.TXT", root + "/SUB/UP.TXT");
        fs::create_symlink("SUB", root + "/LSUB");
        fs::create_symlink("../outside", root + "/LNKD");
        fs::create_symlink(top.file("outside"), root + "/ALNKD");
        fs::create_symlink("../outside/SECRET.TXT", root + "/OUT.TXT");
        fs::create_symlink(top.file("outside/NEW.TXT"), root + "/DANGLING.TXT");
        fs::create_symlink("/", root + "/ROOTLINK");
    }
    ~Beneath() override { host::force_beneath_check(false); }

    // The text of the file at `relative`, or "errno N" when it is refused.
    std::string read(const std::string& relative) const {
        const int fd = host::open_beneath(root, relative, O_RDONLY);
        if (fd < 0) return "errno " + std::to_string(errno);
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    TempDir top;
    std::string root;
};

TEST_P(Beneath, LinksInsideAreFollowedAndLinksOutAreRefused) {
    const std::string outside = "errno " + std::to_string(EXDEV);
    const struct {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"REAL.TXT", "inside"},
        {"REL.TXT", "inside"},
        {"ABS.TXT", "inside"},
        {"SUB/UP.TXT", "inside"},
        {"LSUB/DEEP.TXT", "deep"},
        {"SUB/../REAL.TXT", "inside"},
        {"LNKD/SECRET.TXT", outside},
        {"ALNKD/SECRET.TXT", outside},
        {"OUT.TXT", outside},
        {"../outside/SECRET.TXT", outside},
        {"ROOTLINK/etc/passwd", outside},
        {"MISSING.TXT", "errno " + std::to_string(ENOENT)},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.relative), c.expected) << c.relative;
}

TEST_P(Beneath, CreatingNeverFollowsALinkOut) {
    // A new file in the drive is made; a link to nothing outside is not
    // followed to make its target, nor is a linked directory outside.
    int fd = host::open_beneath(root, "NEW.TXT", O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << errno;
    ::close(fd);
    EXPECT_TRUE(fs::exists(root + "/NEW.TXT"));
    EXPECT_LT(host::open_beneath(root, "DANGLING.TXT", O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
    EXPECT_LT(host::open_beneath(root, "DANGLING.TXT", O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_LT(host::open_beneath(root, "LNKD/NEW.TXT", O_WRONLY | O_CREAT | O_EXCL, 0644), 0);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_FALSE(fs::exists(top.file("outside/NEW.TXT")));
    // Writing through a link out is refused, and the file outside stays.
    EXPECT_LT(host::open_beneath(root, "OUT.TXT", O_WRONLY | O_TRUNC), 0);
    EXPECT_EQ(test::read_text(top.file("outside/SECRET.TXT")), "secret");
}

INSTANTIATE_TEST_SUITE_P(KernelAndCheck, Beneath, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "ResolvedPathCheck" : "Kernel";
                         });

}  // namespace
}  // namespace zrk
