// The window frontend run the way a user runs it, on a virtual X display:
// what the window shows is compared pixel for pixel with the headless
// frontend's picture of the same screen, and the mouse, the keyboard and
// closing the window are driven from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "frontends/pacing.h"
#include "handoff/handoff_files.h"
#include "support/test_support.h"

namespace zrk {
namespace {

using test::command_output;

using Clock = std::chrono::steady_clock;

// A child process of the test, ended at the latest with the test.
class Child {
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts argv in cwd with these environment entries added to the
    // test's (less any ZRK_ or DISPLAY entry, and less the ones given);
    // output goes to the files.
    void start(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& env, const std::string& out_path,
               const std::string& err_path, int keep_fd = -1) {
        auto given = [&env](const char* entry) {
            for (const std::string& e : env) {
                const std::size_t name_end = e.find('=') + 1;
                if (std::strncmp(entry, e.c_str(), name_end) == 0) return true;
            }
            return false;
        };
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ZRK_", 4) == 0 || std::strncmp(*e, "DISPLAY=", 8) == 0 ||
                given(*e))
                continue;
            env_strings.emplace_back(*e);
        }
        env_strings.insert(env_strings.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (auto& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in_fd = ::open("/dev/null", O_RDONLY);
            const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in_fd, 0);
            ::dup2(out_fd, 1);
            ::dup2(err_fd, 2);
            for (int fd = 3; fd < 256; ++fd) {
                if (fd != keep_fd) ::close(fd);
            }
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
    }

    pid_t pid() const { return pid_; }

    // The exit status (128 + signal for a signal), or nothing when the
    // child still runs after the time.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, row by row
};

Picture read_png(const std::string& path) {
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(bytes.size() / 3);
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
        picture.rgb[i] = (std::uint32_t{bytes[3 * i]} << 16) |
                         (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    }
    return picture;
}

// An X window dump as the xwd program writes it: a header of 32-bit
// big-endian fields, the window name, the colour map, then the pixels of a
// ZPixmap image in the byte order the header names.
Picture read_xwd(const std::vector<std::uint8_t>& file) {
    Picture picture;
    auto field = [&](std::size_t index) -> std::uint32_t {
        const std::size_t at = index * 4;
        if (at + 4 > file.size()) return 0;
        return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
               (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
    };
    const std::uint32_t header_size = field(0);
    const std::uint32_t version = field(1);
    const std::uint32_t format = field(2);
    const int width = static_cast<int>(field(4));
    const int height = static_cast<int>(field(5));
    const std::uint32_t byte_order = field(7);
    const std::uint32_t bits_per_pixel = field(11);
    const std::uint32_t bytes_per_line = field(12);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    const std::uint32_t colours = field(19);
    constexpr std::uint32_t kZPixmap = 2;
    constexpr std::size_t kColourEntryBytes = 12;
    if (version != 7 || format != kZPixmap || bits_per_pixel != 32) return picture;
    const std::size_t data = header_size + colours * kColourEntryBytes;
    if (data + std::size_t{bytes_per_line} * static_cast<std::size_t>(height) > file.size())
        return picture;
    auto scaled = [](std::uint32_t value, std::uint32_t mask) {
        if (mask == 0) return 0u;
        while ((mask & 1) == 0) {
            mask >>= 1;
            value >>= 1;
        }
        value &= mask;
        return mask == 0xFF ? value : value * 255 / mask;
    };
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = file.data() + data +
                                    std::size_t{bytes_per_line} * static_cast<std::size_t>(y) +
                                    4 * static_cast<std::size_t>(x);
            const std::uint32_t value =
                byte_order == 0 ? (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                      (std::uint32_t{p[1]} << 8) | p[0]
                                : (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                      (std::uint32_t{p[2]} << 8) | p[3];
            picture.rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(x)] = (scaled(value & masks[0], masks[0]) << 16) |
                                                       (scaled(value & masks[1], masks[1]) << 8) |
                                                       scaled(value & masks[2], masks[2]);
        }
    }
    return picture;
}

// How two pictures differ: nothing when they are equal, else the number of
// pixels and the box around them, to show where to look.
std::string difference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) {
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    }
    std::size_t count = 0;
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) +
                                  static_cast<std::size_t>(x);
            if (a.rgb[i] == b.rgb[i]) continue;
            ++count;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (count == 0) return {};
    return std::to_string(count) + " pixels differ in x " + std::to_string(left) + "-" +
           std::to_string(right) + ", y " + std::to_string(top) + "-" + std::to_string(bottom);
}

// A virtual X display of its own: Xvfb picks a free display number and
// says which, so tests running side by side never share one.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const test::TempDir& dir, const std::string& screen = "1600x1200x24") {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_.start({"/usr/bin/env", "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       screen, "-nolisten", "tcp"},
                      dir.path(), {}, dir.file("xvfb.out"), dir.file("xvfb.err"), fds[1]);
        ::close(fds[1]);
        // The number arrives once the server accepts connections.
        std::string number;
        char c;
        pollfd ready{fds[0], POLLIN, 0};
        const auto end = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < end && ::poll(&ready, 1, 100) >= 0) {
            if ((ready.revents & (POLLIN | POLLHUP)) == 0) continue;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }

    const std::string& name() const { return name_; }
    // Runs an X client command on this display and returns its output.
    std::string run(const std::string& command) const {
        return command_output("DISPLAY=" + name_ + " " + command + " 2>/dev/null");
    }

private:
    Child server_;
    std::string name_;
};

class WindowRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
            ZRK_NEED_PROGRAM(tool);
        }
        test::setup_work_dir(dir.path());
        display.emplace(dir);
        ASSERT_FALSE(display->name().empty()) << test::read_text(dir.file("xvfb.err"));
    }

    // SDL opens the desktop bus, whose library keeps buffers to the end of
    // the process; a leak check at exit (sanitizer builds) must not count
    // them against the companion. The options of LSAN_OPTIONS that say so.
    std::string leak_suppressions() const {
        test::write_text(dir.file("leaks.supp"), "leak:libdbus-1.so\n");
        std::string leak_options = "suppressions=" + dir.file("leaks.supp");
        if (const char* options = std::getenv("LSAN_OPTIONS"); options && *options) {
            leak_options = std::string(options) + ":" + leak_options;
        }
        return leak_options;
    }

    // Hands the MAKE command over to the companion in a window of that
    // scale (0: none asked for) and returns the window's id once it is there.
    std::string start_window(int scale = 1) {
        const std::string leak_options = leak_suppressions();
        std::vector<std::string> argv = {ZRK_EDITOR_BIN, "make",       "--code", "3",
                                         "--",           "--frontend", "window"};
        if (scale > 0) argv.insert(argv.end(), {"--scale", std::to_string(scale)});
        companion.start(argv, dir.path(),
                        {"DISPLAY=" + display->name(), "LSAN_OPTIONS=" + leak_options},
                        dir.file("run.out"), dir.file("run.err"));
        std::string id = display->run("timeout 20 xdotool search --sync --name '^zrkfile( |$)'");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        // Several lines would be several windows; the companion opens one.
        EXPECT_EQ(id.find('\n'), std::string::npos) << id;
        return id;
    }

    // Dumps the window until its picture equals the expected one (blinking
    // text has to be in its shown phase), or the time is up; returns how
    // the last dump differed, or nothing.
    std::string wait_for_picture(const std::string& window, const Picture& expected) {
        std::string differs;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            display->run("xwd -silent -id " + window + " -out " + dir.file("window.xwd"));
            differs = difference(read_xwd(test::read_bytes(dir.file("window.xwd"))), expected);
            if (differs.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return differs;
    }

    test::TempDir dir;
    std::optional<VirtualDisplay> display;
    Child companion;
};

TEST_F(WindowRunTest, TheWindowShowsWhatTheHeadlessDumpShowsAndTakesClicksAndKeys) {
    // The picture to expect: the same steps, run headless in a directory of
    // its own (EXIT of the MAKE dialog, with the editor's program missing).
    test::TempDir reference_dir;
    test::setup_work_dir(reference_dir.path());
    std::filesystem::remove(reference_dir.file("ZRK.EXE"));
    test::write_text(reference_dir.file("script.txt"),
                     "click 412 248\nwait is not found.\ndump ref\n");
    const auto reference_run =
        test::run_program({ZRK_EDITOR_BIN, "make", "--code", "3", "--", "--script", "script.txt",
                           "--dump-dir", reference_dir.path()},
                          reference_dir.path());
    ASSERT_EQ(reference_run.status, 3) << reference_run.err;
    const Picture expected = read_png(reference_dir.file("ref.png"));
    ASSERT_EQ(expected.width, 640);

    const auto editor = test::read_bytes(dir.file("ZRK.EXE"));
    std::filesystem::remove(dir.file("ZRK.EXE"));
    const std::string window = start_window();
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    // The host pointer moves the machine's pointer to EXIT; the click leaves
    // the dialog.
    display->run("xdotool mousemove --window " + window + " 412 248");
    display->run("xdotool click 1");
    EXPECT_EQ(wait_for_picture(window, expected), "");

    // With the editor's program back, RETURN ends the wait. The picture
    // shows the pointer, which the program shows after its beep, just before
    // it drops the keys typed meanwhile and waits: a key typed once the
    // picture is seen must be taken, never dropped.
    test::write_bytes(dir.file("ZRK.EXE"), editor);
    ::chmod(dir.file("ZRK.EXE").c_str(), 0755);
    display->run("xdotool key Return");
    const std::optional<int> status = companion.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the key was lost";
    EXPECT_EQ(*status, 0) << test::read_text(dir.file("run.err"));
    EXPECT_NE(test::read_text(dir.file("run.out")).find("back from the file companion"),
              std::string::npos);
    // No sound card here: the beeps stayed silent, and said nothing.
    EXPECT_EQ(test::read_text(dir.file("run.err")).find("ALSA"), std::string::npos)
        << test::read_text(dir.file("run.err"));
}

// The picture as a window of that scale shows it: every pixel a square.
Picture scaled(const Picture& picture, int scale) {
    Picture out;
    out.width = picture.width * scale;
    out.height = picture.height * scale;
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            out.rgb[static_cast<std::size_t>(y * out.width + x)] =
                picture.rgb[static_cast<std::size_t>((y / scale) * picture.width + x / scale)];
        }
    }
    return out;
}

// The picture the headless frontend dumps after a script of the MAKE
// dialog that ends with "dump ref" (the script then runs out: status 3), in
// a directory that holds the named files too.
Picture headless_picture(const std::string& script, const std::vector<std::string>& files = {}) {
    test::TempDir reference_dir;
    test::setup_work_dir(reference_dir.path());
    for (const std::string& name : files) test::write_text(reference_dir.file(name), "a file\r\n");
    test::write_text(reference_dir.file("script.txt"), script);
    const auto reference_run =
        test::run_program({ZRK_EDITOR_BIN, "make", "--code", "3", "--", "--script", "script.txt",
                           "--dump-dir", reference_dir.path()},
                          reference_dir.path());
    EXPECT_EQ(reference_run.status, 3) << reference_run.err;
    return read_png(reference_dir.file("ref.png"));
}

TEST_F(WindowRunTest, TypedTextReachesTheFieldInAScaledWindow) {
    // The picture to expect: the same keys typed headless.
    const Picture expected =
        scaled(headless_picture("move 100 300\ntype SONG\nwait SONGB:\ndump ref\n"), 2);
    ASSERT_EQ(expected.width, 1280);

    const std::string window = start_window(2);
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    // The pointer goes to the same place as in the headless run (window
    // pixels are twice the screen's), and the keys go to the window under it.
    display->run("xdotool mousemove --window " + window + " 201 601");
    display->run("xdotool type SONG");
    // The field opens with the cursor on its first character: "SONGB:".
    EXPECT_EQ(wait_for_picture(window, expected), "");
}

// A person making an .MDC file in the window: a name typed, YES clicked.
TEST_F(WindowRunTest, TypingANameAndClickingYesWritesTheMdcFile) {
    // The dialog with the name typed, as the headless frontend shows it.
    const Picture expected =
        headless_picture("move 100 300\nkey RIGHT RIGHT\ntype SONG\nwait B:SONG\ndump ref\n");
    ASSERT_EQ(expected.width, 640);

    const std::string window = start_window();
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    display->run("xdotool mousemove --window " + window + " 100 300");
    display->run("xdotool key Right Right");
    display->run("xdotool type SONG");
    EXPECT_EQ(wait_for_picture(window, expected), "");

    display->run("xdotool mousemove --window " + window + " 362 247");
    display->run("xdotool click 1");
    const std::optional<int> status = companion.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << test::read_text(dir.file("run.err"));
    EXPECT_TRUE(test::file_exists(dir.file("SONG.MDC")));
    EXPECT_NE(test::read_text(dir.file("run.out")).find("file written: SONG.MDC"),
              std::string::npos)
        << test::read_text(dir.file("run.out"));
}

// The same without a mouse: Tab to YES, Ctrl-Space to click, and at the
// overwrite question Shift-Tab to YES and F2 to click.
TEST_F(WindowRunTest, TheKeysWorkThePointerToWriteAndOverwrite) {
    const std::string to_question =
        "move 100 300\nkey RIGHT RIGHT\ntype SONG\nwait B:SONG\nclick 362 248\nwait Overwrite?\n";
    const Picture question = headless_picture(to_question + "dump ref\n", {"SONG.MDC"});
    ASSERT_EQ(question.width, 640);
    // The question with the pointer on YES, where Shift-Tab puts it: the
    // label turns to reverse video only once the program has seen the last
    // click released and looks for the answer.
    const Picture yes_pointed =
        headless_picture(to_question + "move 362 248\ndump ref\n", {"SONG.MDC"});
    ASSERT_EQ(yes_pointed.width, 640);
    test::write_text(dir.file("SONG.MDC"), "an older file\r\n");

    const std::string window = start_window();
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    display->run("xdotool mousemove --window " + window + " 100 300");
    display->run("xdotool key Right Right");
    display->run("xdotool type SONG");
    display->run("xdotool key Tab ctrl+space");
    EXPECT_EQ(wait_for_picture(window, question), "");
    display->run("xdotool key shift+Tab");
    EXPECT_EQ(wait_for_picture(window, yes_pointed), "");
    // One click answers: none may be lost.
    display->run("xdotool key F2");
    const std::optional<int> status = companion.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the click was lost";
    EXPECT_EQ(*status, 0) << test::read_text(dir.file("run.err"));
    EXPECT_NE(test::read_text(dir.file("run.out")).find("file written: SONG.MDC"),
              std::string::npos)
        << test::read_text(dir.file("run.out"));
    EXPECT_NE(test::read_text(dir.file("SONG.MDC")), "an older file\r\n");
}

// Tab and Shift-Tab leave exactly the label under the pointer highlighted,
// as a mouse moved there does, and the title says where the pointer stands
// and which keys work it.
TEST_F(WindowRunTest, AfterTabsOnlyTheLabelUnderThePointerIsHighlighted) {
    const Picture exit_pointed = headless_picture("move 410 248\ndump ref\n");
    const Picture yes_pointed = headless_picture("move 362 248\ndump ref\n");
    ASSERT_EQ(exit_pointed.width, 640);
    ASSERT_EQ(yes_pointed.width, 640);

    const std::string window = start_window();
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    display->run("xdotool mousemove --window " + window + " 100 300");
    display->run("xdotool key Tab Tab");
    EXPECT_EQ(wait_for_picture(window, exit_pointed), "");
    display->run("xdotool key shift+Tab");
    EXPECT_EQ(wait_for_picture(window, yes_pointed), "");
    display->run("xdotool key Tab Tab Tab");
    EXPECT_EQ(wait_for_picture(window, exit_pointed), "");
    std::string title;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        title = display->run("xdotool getwindowname " + window);
        if (title.find("pointer on EXIT") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(title.find("zrkfile - pointer on EXIT - Tab / Shift-Tab: pointer, F2 or "
                         "Ctrl-Space: click, F11: full screen"),
              std::string::npos)
        << title;
    display->run("xdotool key F2");
    const std::optional<int> status = companion.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "the click was lost";
    EXPECT_EQ(*status, 0) << test::read_text(dir.file("run.err"));
}

// The picture in a window of width x height: the screen at that scale,
// centred, black around it.
Picture placed(const Picture& picture, int scale, int width, int height) {
    const Picture big = scaled(picture, scale);
    Picture out;
    out.width = width;
    out.height = height;
    out.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const int left = (width - big.width) / 2;
    const int top = (height - big.height) / 2;
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            out.rgb[static_cast<std::size_t>((top + y) * width + left + x)] =
                big.rgb[static_cast<std::size_t>(y * big.width + x)];
        }
    }
    return out;
}

// A laptop-sized screen: the window opens at the largest scale that fits,
// follows its size at whole scales, centred, and F11 makes it cover the
// screen and gives the window back.
class SmallScreenTest : public WindowRunTest {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xwininfo"}) {
            ZRK_NEED_PROGRAM(tool);
        }
        test::setup_work_dir(dir.path());
        display.emplace(dir, "1024x768x24");
        ASSERT_FALSE(display->name().empty()) << test::read_text(dir.file("xvfb.err"));
    }
    // "x y width height" of the window on the screen.
    std::string geometry(const std::string& window) const {
        const std::string info = display->run("xwininfo -id " + window);
        auto field = [&info](const std::string& name) {
            const std::size_t at = info.find(name);
            return at == std::string::npos
                       ? std::string("?")
                       : std::to_string(std::atoi(info.c_str() + at + name.size()));
        };
        return field("Absolute upper-left X:") + " " + field("Absolute upper-left Y:") + " " +
               field("Width:") + " " + field("Height:");
    }
    // Waits for the window to take that geometry.
    std::string wait_for_geometry(const std::string& window, const std::string& wanted) const {
        std::string now;
        for (int i = 0; i < 100 && (now = geometry(window)) != wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now;
    }
};

TEST_F(SmallScreenTest, TheWindowFitsTheScreenFollowsItsSizeAndGoesFullScreen) {
    const Picture dialog = headless_picture("move 100 300\ndump ref\n");
    ASSERT_EQ(dialog.width, 640);

    // 1024x768 holds the screen once, not twice: 640x400, centred.
    const std::string window = start_window(0);
    ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
    EXPECT_EQ(wait_for_geometry(window, "192 184 640 400"), "192 184 640 400");
    display->run("xdotool mousemove --window " + window + " 100 300");
    EXPECT_EQ(wait_for_picture(window, dialog), "");

    // Resized (on the screen as a whole, which is all a dump can show), the
    // window shows the screen in the middle, black around.
    display->run("xdotool windowmove " + window + " 0 0 windowsize " + window + " 1000 700");
    EXPECT_EQ(wait_for_geometry(window, "0 0 1000 700"), "0 0 1000 700");
    // The host mouse stayed where it was on the screen: it is put back over
    // the same machine pixel.
    display->run("xdotool mousemove --window " + window + " 280 450");
    EXPECT_EQ(wait_for_picture(window, placed(dialog, 1, 1000, 700)), "");

    // F11 covers the screen, and again gives the window its size back, in
    // the middle of the screen.
    display->run("xdotool key F11");
    EXPECT_EQ(wait_for_geometry(window, "0 0 1024 768"), "0 0 1024 768");
    display->run("xdotool mousemove --window " + window + " 292 484");
    EXPECT_EQ(wait_for_picture(window, placed(dialog, 1, 1024, 768)), "");
    display->run("xdotool key F11");
    EXPECT_EQ(wait_for_geometry(window, "12 34 1000 700"), "12 34 1000 700");
    display->run("xdotool mousemove --window " + window + " 280 450");
    EXPECT_EQ(wait_for_picture(window, placed(dialog, 1, 1000, 700)), "");

    // The mouse is taken where the screen is drawn: EXIT (412, 248 on the
    // machine) from the picture's corner at (180, 150).
    display->run("xdotool mousemove --window " + window + " 592 398");
    display->run("xdotool click 1");
    const std::optional<int> status = companion.wait_for_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << test::read_text(dir.file("run.err"));
    EXPECT_NE(test::read_text(dir.file("run.out")).find("back from the file companion"),
              std::string::npos);
    EXPECT_EQ(test::read_text(dir.file("run.out")).find(".MDC"), std::string::npos)
        << test::read_text(dir.file("run.out"));
}

// A window destroyed from outside (its client killed as xkill does, or the
// window itself destroyed) ends the run as a closed window does: status 4, a
// message, no dump of Xlib's, and the machine memory as the editor left it.
TEST_F(WindowRunTest, ADestroyedWindowEndsTheRunAsAClosedOne) {
    for (const char* how : {"windowkill", "windowclose"}) {
        SCOPED_TRACE(how);
        test::setup_work_dir(dir.path());
        const std::string window = start_window();
        ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
        const auto memory_before = test::read_bytes(dir.file("MACHINE.RAM"));
        display->run(std::string("xdotool ") + how + " " + window);
        const auto status = companion.wait_for_exit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 4);
        const std::string err = test::read_text(dir.file("run.err"));
        EXPECT_EQ(err.rfind("zrkfile: the window was closed", 0), 0u) << err;
        EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
        EXPECT_EQ(err.find("X connection"), std::string::npos) << err;
        EXPECT_EQ(test::read_bytes(dir.file("MACHINE.RAM")), memory_before);
        EXPECT_EQ(memory_before[linear_address(kHandOffByte)], kStartMark);
    }
}

// Ctrl-C in the shell that started the window: the run ends as interrupted
// (130), not as a closed window.
TEST_F(WindowRunTest, CtrlCInTheShellEndsTheRunAsInterrupted) {
    ZRK_NEED_PROGRAM("tmux");
    const std::string socket = dir.file("tmux.sock");
    const auto tmux = [&socket](const std::string& arguments) {
        return command_output("tmux -S '" + socket + "' " + arguments + " 2>&1");
    };
    // An interactive shell, as a user has, runs the commands of a file of
    // their own, so that no quoting stands between them and the shell.
    test::write_text(dir.file("start.sh"),
                     "cd '" + dir.path() + "' && env -u ZRK_MACHINE DISPLAY=" + display->name() +
                         " 'LSAN_OPTIONS=" + leak_suppressions() + "' '" + ZRK_EDITOR_BIN +
                         "' make --code 3 -- --frontend window --scale 1\n"
                         "echo ZRK-STATUS=$?\n");
    tmux("new-session -d -s zrk -x 100 -y 30 'PS1=\"$ \" exec bash --norc --noprofile -i'");
    tmux("send-keys -t zrk '. " + dir.file("start.sh") + "' Enter");
    const std::string id = display->run("timeout 20 xdotool search --sync --name '^zrkfile( |$)'");
    ASSERT_FALSE(id.empty()) << tmux("capture-pane -p -t zrk");
    const auto memory_before = test::read_bytes(dir.file("MACHINE.RAM"));
    tmux("send-keys -t zrk C-c");
    std::string screen;
    const auto end = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < end && screen.find("ZRK-STATUS=") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        screen = tmux("capture-pane -p -t zrk");
    }
    tmux("kill-server");
    EXPECT_NE(screen.find("zrkfile: interrupted"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ZRK-STATUS=130"), std::string::npos) << screen;
    EXPECT_EQ(test::read_bytes(dir.file("MACHINE.RAM")), memory_before);
}

// Ctrl-C sent to a window that waits for its user ends the run at once, not
// when the wait under way ends, which is up to a longest run ahead later
// while the user is away. The runs start the signal at different moments of
// the waits. The time counts to the message, which the run gives as it
// ends: what the process does after it (a sanitizer build's leak check at
// exit) is no part of the wait and takes long on a loaded machine.
TEST_F(WindowRunTest, AnInterruptEndsAWaitingWindowAtOnce) {
    // Well below a long wait, so that a wait left to run its course fails,
    // and still leaves a loaded machine room.
    const auto bound = kLongestRunAhead / 2;
    for (const int settle_ms : {1500, 1850}) {
        SCOPED_TRACE(settle_ms);
        test::setup_work_dir(dir.path());
        const std::string window = start_window();
        ASSERT_FALSE(window.empty()) << test::read_text(dir.file("run.err"));
        // Longer than the window stays alert after input, so that it waits
        // its longest waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
        const auto sent = Clock::now();
        ASSERT_EQ(::kill(companion.pid(), SIGINT), 0);
        std::optional<Clock::duration> said;
        while (!said && Clock::now() - sent < std::chrono::seconds(10)) {
            if (test::read_text(dir.file("run.err")).find("zrkfile: interrupted") !=
                std::string::npos) {
                said = Clock::now() - sent;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const auto status = companion.wait_for_exit(std::chrono::seconds(10));
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 130);
        const std::string err = test::read_text(dir.file("run.err"));
        EXPECT_EQ(err.rfind("zrkfile: interrupted", 0), 0u) << err;
        ASSERT_TRUE(said.has_value()) << err;
        EXPECT_LT(*said, bound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(*said).count() << " ms";
    }
}

}  // namespace
}  // namespace zrk
