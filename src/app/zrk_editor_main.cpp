// zrk-editor: a stand-in for the score editor, which the companion meets only
// through the hand-off files and the hand-off byte. It prepares a working
// directory, hands a score over for one command, and reports what came back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include "app/command_line.h"
#include "app/guarded_main.h"
#include "app/start_picture.h"
#include "companion/startup.h"
#include "handoff/handoff_files.h"
#include "handoff/session.h"
#include "host/host_files.h"
#include "host/program_folder.h"
#include "host/run_lock.h"
#include "host/shown_name.h"
#include "machine/helper.h"
#include "machine/machine.h"
#include "score/score_file.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSnapshotName[] = ".zrkedit.snapshot";

// Where the player stand-in keeps its bar buffer when it is resident.
constexpr std::uint16_t kPlayerBufferSegment = 0x3000;
constexpr std::uint16_t kPlayerBufferOffset = 0x0100;
constexpr std::uint16_t kPlayerPointerValue = 0x2F00;

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& data,
                 bool executable = false,
                 zrk::host::Durability durability = zrk::host::Durability::kFlushed) {
    std::string error;
    if (!zrk::host::write_file_atomic(path, data, error, executable, durability)) {
        std::cerr << "zrk-editor: cannot write " << zrk::host::shown_name(path) << ": " << error
                  << "\n";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// The editor works in a directory only while no companion or other editor
// does; it stops before it touches anything otherwise.
bool take_lock(zrk::host::RunLock& lock, const std::string& dir) {
    std::string why;
    if (lock.take(dir, why) == zrk::host::RunLock::Outcome::kTaken) return true;
    std::cerr << "zrk-editor: " << why << "; nothing was touched\n";
    return false;
}

int setup(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::cerr << "zrk-editor: cannot make " << zrk::host::shown_name(dir) << ": "
                  << ec.message() << "\n";
        return 2;
    }
    zrk::host::RunLock lock;
    if (!take_lock(lock, dir)) return 2;
    const std::string editor = zrk::host::running_program_path().value_or("zrk-editor");
    std::string script =
        "#!/bin/sh\n# The score editor: started again by the file companion.\nexec '" + editor +
        "' report \"$@\"\n";
    bool ok =
        write_bytes(dir + "/ZRK.BIN", zrk::helper::build_image()) &&
        write_bytes(dir + "/ZRK.DRW", zrk::build_start_picture()) &&
        write_bytes(dir + "/ZRK.EXE", bytes_of(script), true) &&
        write_bytes(dir + "/MACHINE.RAM", std::vector<std::uint8_t>(zrk::kMemorySizeBytes, 0));
    if (!ok) return 2;
    std::cout << "zrk-editor: " << dir << " is ready (ZRK.BIN, ZRK.DRW, ZRK.EXE, MACHINE.RAM)\n";
    return 0;
}

using Snapshot = std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>;

Snapshot take_snapshot(const std::string& dir) {
    Snapshot snap;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        // The walk gives paths under `dir` as it was named: taking it off
        // is enough, without resolving every path on the disk.
        const std::string rel = entry.path().lexically_relative(dir).string();
        if (rel == kSnapshotName) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        snap[rel] = {
            static_cast<std::uintmax_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return snap;
}

// The snapshot goes over the one before in its place and is cut to its
// length: a file emptied and written again frees its disk blocks and takes
// new ones, which costs a hand-over more than all of its other small writes.
void save_snapshot(const std::string& dir, const Snapshot& snap) {
    std::string text;
    for (const auto& [name, info] : snap) {
        text += std::to_string(info.first) + ' ' + std::to_string(info.second) + ' ' + name;
        text += '\n';
    }
    const int fd =
        ::open((dir + "/" + kSnapshotName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string error;
    if (zrk::host::write_all(fd, text.data(), text.size(), error))
        static_cast<void>(::ftruncate(fd, static_cast<off_t>(text.size())));
    ::close(fd);
}

Snapshot load_snapshot(const std::string& dir) {
    Snapshot snap;
    // Read only as a regular file of bounded size: whatever stands under the
    // name, the report never waits on it or reads it without end.
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!zrk::host::read_file(dir + "/" + kSnapshotName, bytes, error)) return snap;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::uintmax_t size = 0;
    std::int64_t mtime = 0;
    std::string name;
    while (in >> size >> mtime && std::getline(in >> std::ws, name)) snap[name] = {size, mtime};
    return snap;
}

struct HandOverOptions {
    std::string score_path;
    std::string drive = "B:";
    std::string ext = "ZRK";
    int sp = 0;
    int tp = 0;
    int ktune = 0;
    int code = -1;
    std::vector<int> mouse{320, 200};
    std::vector<std::string> companion_args;
};

// The start-up files the companion stops without, in the current directory
// as the companion looks for them; empty when every one is there.
std::string missing_startup_files(const zrk::Machine& machine) {
    std::string missing;
    for (const char* name : {zrk::kHelperFileName, zrk::kPictureFileName}) {
        if (machine.dos().exists(name)) continue;
        missing += (missing.empty() ? "" : " and ") + std::string(name);
    }
    return missing;
}

// The working directory's machine: its drives from the environment, its
// memory loaded, and a write that was cut short completed or undone before
// anything is read. With `require_setup` a directory that was never set up
// is refused first: the companion could only stop there, and the hand-off
// files and the start mark would stay behind it. Null, with the reason on
// standard error, when the machine cannot be opened.
std::unique_ptr<zrk::Machine> open_working_machine(const std::string& cwd, bool require_setup) {
    std::string error;
    std::optional<zrk::DriveMap> drives = zrk::DriveMap::from_environment(cwd, error);
    if (!drives) {
        std::cerr << "zrk-editor: " << error << "\n";
        return nullptr;
    }
    auto machine = std::make_unique<zrk::Machine>(std::move(*drives), cwd);
    if (require_setup) {
        if (const std::string missing = missing_startup_files(*machine); !missing.empty()) {
            std::cerr << "zrk-editor: " << zrk::host::shown_name(cwd)
                      << " is not a working directory (" << missing
                      << (missing.find(" and ") == std::string::npos ? " is" : " are")
                      << " missing); make it one first: zrk-editor setup .\n";
            return nullptr;
        }
    }
    const std::string memory_path = zrk::machine_memory_path(cwd);
    if (!machine->memory().load_file(memory_path, error)) {
        std::cerr << "zrk-editor: " << error << "\n";
        return nullptr;
    }
    zrk::recover_cut_short_writes(*machine, memory_path);
    if (machine->dos().changed_anything()) {
        std::cerr << "zrk-editor: what a run cut short left was set right: "
                  << machine->dos().changes_summary() << "\n";
    }
    return machine;
}

int hand_over(const std::string& command, const HandOverOptions& opt) {
    const std::string cwd = fs::current_path().string();
    // Held from before the first file is read until the companion, which
    // takes it over, has handed back.
    zrk::host::RunLock lock;
    if (!take_lock(lock, cwd)) return 2;
    const std::unique_ptr<zrk::Machine> opened = open_working_machine(cwd, /*require_setup=*/true);
    if (!opened) return 2;
    zrk::Machine& machine = *opened;
    const std::string memory_path = zrk::machine_memory_path(cwd);
    std::string error;
    zrk::Session s(machine);
    if (!opt.score_path.empty()) {
        std::vector<std::uint8_t> bytes;
        if (!zrk::host::read_file(opt.score_path, bytes, error)) {
            std::cerr << "zrk-editor: cannot read " << zrk::host::shown_name(opt.score_path) << ": "
                      << error << "\n";
            return 2;
        }
        zrk::Score score;
        const auto result = zrk::ReadScoreFile(bytes, score);
        if (result.status != zrk::ScoreReadStatus::kOk) {
            std::cerr << "zrk-editor: " << zrk::host::shown_name(opt.score_path)
                      << " is no score file: " << result.detail << "\n";
            return 2;
        }
        PutScoreInSession(score, s);
    } else {
        s.NUME(1) = 4;
        s.TEMPO(1) = 120;
    }
    s.DRIVE = opt.drive;
    s.EXT = opt.ext;
    s.SP = static_cast<std::int16_t>(opt.sp);
    s.TP = static_cast<std::int16_t>(opt.tp);
    s.KTUNE = static_cast<std::int16_t>(opt.ktune);
    s.MOUSEX = static_cast<std::int16_t>(opt.mouse[0]);
    s.MOUSEY = static_cast<std::int16_t>(opt.mouse[1]);
    s.Q_W = static_cast<std::int16_t>(opt.code >= 0       ? opt.code
                                      : command == "save" ? 1
                                      : command == "load" ? 2
                                                          : 3);
    if (opt.ktune == 1) {
        machine.player().install({kPlayerBufferSegment, kPlayerBufferOffset, kPlayerPointerValue});
        s.BASE = kPlayerBufferSegment;
    }
    // The hand-over is left to the host's write-back: should the host go
    // down before the companion hands back, the score is still in the file
    // it was read from, as the editor's own would be in its memory; what
    // must outlast the host is the companion's hand-back, which it flushes.
    // Each file still replaces its old one whole, and the start mark comes
    // last, so a killed hand-over never starts a companion on a torn set.
    constexpr auto kCached = zrk::host::Durability::kCached;
    const std::string state = zrk::FormatHandOffState(s);
    if (!write_bytes(cwd + "/" + zrk::kStateFileName, bytes_of(state), false, kCached) ||
        !write_bytes(cwd + "/" + zrk::kTrack0ImageName, zrk::NoteListImage(s.A), false, kCached) ||
        !write_bytes(cwd + "/" + zrk::kTrack1ImageName, zrk::NoteListImage(s.B), false, kCached)) {
        return 2;
    }
    const std::uint8_t mark_before = machine.Peek(zrk::kHandOffByte);
    machine.Poke(zrk::kHandOffByte, zrk::kStartMark);
    if (!machine.memory().save_file(memory_path, error, kCached)) {
        std::cerr << "zrk-editor: " << error << "\n";
        return 2;
    }
    save_snapshot(cwd, take_snapshot(cwd));

    const std::string companion = zrk::host::path_beside_program("zrkfile").value_or("zrkfile");
    std::vector<const char*> argv{companion.c_str()};
    for (const auto& arg : opt.companion_args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    std::cout << "zrk-editor: handing over " << command << " (code " << s.Q_W << ", " << s.LAST
              << " bars) to the file companion\n"
              << std::flush;
    lock.hand_on_at_exec();
    ::execv(companion.c_str(), const_cast<char* const*>(argv.data()));
    std::cerr << "zrk-editor: cannot start " << zrk::host::shown_name(companion) << ": "
              << std::strerror(errno) << "\n";
    // The companion never ran: the start mark must not stay behind for a
    // later run to take as this hand-over.
    machine.Poke(zrk::kHandOffByte, mark_before);
    if (!machine.memory().save_file(memory_path, error)) {
        std::cerr << "zrk-editor: the start mark stays set in "
                  << zrk::host::shown_name(memory_path) << ": " << error << "\n";
    }
    return 2;
}

int count_notes(const zrk::NoteArray& notes, int bar) {
    int n = 0;
    for (int e = 1; e <= zrk::kNoteEntries && notes(bar, e, 0) != 0; ++e) ++n;
    return n;
}

int report() {
    const std::string cwd = fs::current_path().string();
    // Started by the companion in its place, the editor goes on under the
    // lock it hands on.
    zrk::host::RunLock lock;
    if (!take_lock(lock, cwd)) return 2;
    // A hand-back that was cut short is completed before the state is read.
    const std::unique_ptr<zrk::Machine> opened = open_working_machine(cwd, /*require_setup=*/false);
    if (!opened) return 2;
    zrk::Machine& machine = *opened;
    std::string error;
    const int mark = machine.Peek(zrk::kHandOffByte);
    zrk::Session s(machine);
    std::vector<std::uint8_t> bytes;
    if (!zrk::host::read_file(cwd + "/" + zrk::kStateFileName, bytes, error) ||
        !zrk::ParseHandOffState(bytes, s, error)) {
        std::cerr << "zrk-editor: the hand-off state cannot be read: " << error << "\n";
        return 2;
    }
    for (auto [name, notes] :
         {std::pair{zrk::kTrack0ImageName, &s.A}, std::pair{zrk::kTrack1ImageName, &s.B}}) {
        if (!zrk::host::read_file(cwd + "/" + name, bytes, error) ||
            !zrk::ParseNoteListImage(bytes, *notes, error)) {
            std::cerr << "zrk-editor: " << name << " cannot be read: " << error << "\n";
            return 2;
        }
    }
    std::cout << "zrk-editor: back from the file companion"
              << (mark == zrk::kHandBackMark ? "" : " (the hand-off byte holds no hand-back mark)")
              << "\n";
    std::cout << "  command code Q.W: " << s.Q_W << "\n";
    std::cout << "  LAST: " << s.LAST << "  LDF: " << s.LDF << "  TRK: " << s.TRK << "  DRIVE: \""
              << s.DRIVE << "\"  EXT: \"" << s.EXT << "\"\n";
    for (int bar = 1; bar <= s.LAST; ++bar) {
        std::cout << "  bar " << bar << ": " << s.NUME(bar) << " beats, key " << s.KY(bar) << ", "
                  << count_notes(s.A, bar) << " + " << count_notes(s.B, bar) << " notes\n";
    }
    const Snapshot before = load_snapshot(cwd);
    const Snapshot after = take_snapshot(cwd);
    // The memory file goes back and forth with every hand-off, under
    // whatever name ZRK_MACHINE gives it.
    std::error_code ec;
    const std::string memory_name = fs::relative(zrk::machine_memory_path(cwd), cwd, ec).string();
    bool any = false;
    for (const auto& [name, info] : after) {
        if (name == zrk::kStateFileName || name == zrk::kTrack0ImageName ||
            name == zrk::kTrack1ImageName || name == memory_name) {
            continue;
        }
        const auto it = before.find(name);
        if (it == before.end() || it->second != info) {
            std::cout << "  file written: " << name << " (" << info.first << " bytes)\n";
            any = true;
        }
    }
    for (const auto& [name, info] : before) {
        if (!after.count(name)) std::cout << "  file gone: " << name << "\n";
    }
    if (!any) std::cout << "  no file written\n";
    return 0;
}

}  // namespace

namespace {

int run_main(int argc, char** argv) {
    zrk::CommandLine command_line("zrk-editor", "zrk-editor: the stand-in score editor",
                                  std::string("zrk-editor ") + ZRK_VERSION);
    zrk::Command app = command_line.root();
    app.require_one_subcommand();
    std::string setup_dir;
    zrk::Command setup_cmd = app.subcommand("setup", "make DIR a working directory");
    setup_cmd.option("DIR", setup_dir).required();
    HandOverOptions opt;
    std::vector<std::pair<std::string, zrk::Command>> hand_overs;
    for (const char* name : {"save", "load", "make"}) {
        zrk::Command cmd = app.subcommand(name, std::string("hand the score over for ") + name);
        cmd.option("--score", opt.score_path, "the score, as a score file");
        cmd.option("--drive", opt.drive, "DRIVE, the default drive prefix");
        cmd.option("--ext", opt.ext, "EXT, the default extension");
        cmd.option("--sp", opt.sp, "SP, the chord preference");
        cmd.option("--tp", opt.tp, "TP, the pair order");
        cmd.option("--ktune", opt.ktune, "1 when the resident player is present");
        cmd.option("--code", opt.code, "hand over this command code instead");
        cmd.option("--mouse", opt.mouse, "MOUSEX MOUSEY").values(2, 2);
        cmd.footer("Everything after -- goes to zrkfile as its options.");
        hand_overs.emplace_back(name, cmd);
    }
    const zrk::Command report_cmd =
        app.subcommand("report", "report what came back (run as ZRK.EXE)");
    // What follows the first "--" belongs to the companion, whatever options
    // come before it: it is split off before the editor's own options are
    // parsed, so that no option of the editor takes it for its values.
    int own_argc = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            own_argc = i;
            opt.companion_args.assign(argv + i + 1, argv + argc);
            break;
        }
    }
    if (const std::optional<int> status = command_line.parse(own_argc, argv)) return *status;
    if (setup_cmd.parsed()) return setup(setup_dir);
    if (report_cmd.parsed()) return report();
    // Exactly one subcommand was given: one of the hand-overs.
    for (const auto& [name, cmd] : hand_overs) {
        if (cmd.parsed()) return hand_over(name, opt);
    }
    return zrk::kBadCommandLine;
}

}  // namespace

int main(int argc, char** argv) {
    return zrk::guarded_main(argc, argv, run_main);
}
