// The real programs asked to write over a file they must keep: a read-only
// file (host mode 0444, the DOS read-only attribute) and the companion's own
// running files, the editor it hands back to among them. Each is refused with "File write
// protected." and left as it was, mode and bytes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zrk {
namespace {

using test::read_bytes;
using test::TempDir;

struct Case {
    const char* command;
    const char* typed;
    const char* file;
    bool read_only;
    const char* memory_file;  // ZRK_MACHINE, or MACHINE.RAM when empty
};

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode) & 07777u : 0;
}

TEST(ProtectedFiles, AreRefusedAsWriteProtectedAndKeepTheirBytesAndMode) {
    const std::vector<Case> cases = {
        {"save", "SONG", "SONG.ZRK", true, ""},
        {"make", "SONG", "SONG.MDC", true, ""},
        {"save", "SONG.TXT", "SONG.TXT", true, ""},
        {"save", "MACHINE.RAM", "MACHINE.RAM", false, ""},
        {"make", "STATE", "STATE.MDC", false, "STATE.MDC"},
        {"make", "ZRK.BIN", "ZRK.BIN", false, ""},
        {"save", "ZRK.DRW", "ZRK.DRW", false, ""},
        // The editor the companion hands back to.
        {"save", "ZRK.EXE", "ZRK.EXE", false, ""},
        {"make", "ZRK.EXE", "ZRK.EXE", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed);
        TempDir dir;
        test::setup_work_dir(dir.path());
        std::map<std::string, std::string> env;
        if (*c.memory_file != '\0') {
            std::filesystem::rename(dir.file("MACHINE.RAM"), dir.file(c.memory_file));
            env["ZRK_MACHINE"] = c.memory_file;
        }
        if (c.read_only) {
            test::write_text(dir.file(c.file), "a file to keep\r\n\x1A");
            ASSERT_EQ(::chmod(dir.file(c.file).c_str(), 0444), 0);
        }
        const std::vector<std::uint8_t> before = read_bytes(dir.file(c.file));
        const unsigned mode_before = mode_of(dir.file(c.file));
        test::write_text(dir.file("s.txt"),
                         std::string("wait FILE NAME\nkey RIGHT RIGHT\ntype ") + c.typed +
                             "\nclick 362 247\nwait File write protected.\nkey RETURN\n"
                             "wait FILE NAME\nclick 410 247\n");
        const auto r = test::run_program({ZRK_EDITOR_BIN, c.command, "--score",
                                          test::fixture("TWINKLE.ZRK"), "--", "--script", "s.txt"},
                                         dir.path(), env);
        // Status 0: the message was shown, EXIT went back to the editor.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("no file written"), std::string::npos) << r.out;
        EXPECT_EQ(mode_of(dir.file(c.file)), mode_before);
        if (*c.memory_file != '\0' || std::string(c.file) == "MACHINE.RAM") {
            // The memory file went on as the machine's memory.
            EXPECT_EQ(read_bytes(dir.file(c.file)).size(), kMemorySizeBytes);
        } else {
            EXPECT_TRUE(read_bytes(dir.file(c.file)) == before);
        }
        EXPECT_FALSE(test::file_exists(
            dir.file(std::string(c.file).substr(0, std::string(c.file).find('.')) + ".$$$")));
    }
}

TEST(ReplacedFiles, KeepTheirModeAndANewFileTakesTheUmask) {
    // SAVE and MAKE over a private, a group's, a shared and an executable
    // file: the new file has the old one's permission bits. A new file gets
    // the usual mode under the umask the programs were started with.
    const mode_t umask_before = ::umask(027);
    for (const auto& [command, file] :
         {std::pair{"save", "SONG.ZRK"}, std::pair{"make", "SONG.MDC"}}) {
        for (const unsigned mode : {0600u, 0640u, 0664u, 0755u, 0u}) {
            SCOPED_TRACE(std::string(command) + " over mode " + std::to_string(mode));
            TempDir dir;
            test::setup_work_dir(dir.path());
            std::string script = "wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\n";
            if (mode != 0) {
                test::write_text(dir.file(file), "the old file\r\n\x1A");
                ASSERT_EQ(::chmod(dir.file(file).c_str(), mode), 0);
                script += "wait Overwrite?\nclick 362 247\n";
            }
            test::write_text(dir.file("s.txt"), script);
            const auto r =
                test::run_program({ZRK_EDITOR_BIN, command, "--score", test::fixture("TWINKLE.ZRK"),
                                   "--", "--script", "s.txt"},
                                  dir.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(read_bytes(dir.file(file)).size(), 15u);
            EXPECT_EQ(mode_of(dir.file(file)), mode != 0 ? mode : 0640u);
        }
    }
    ::umask(umask_before);
}

}  // namespace
}  // namespace zrk
