/*
 * Converts score files to .MDC files one by one and reports each failure on the error stream.
 * RunBatchConvert settles the output path of each input and passes the pair to a Converter, which
 * parses the whole score before it touches the output. An existing output is first moved to a
 * backup name, then the new file is written through a Session on a Machine, and the backup is
 * deleted on success or moved back on failure. Machines are kept by output directory and reused
 * for later files.
 */
#include "make/batch_convert.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "dialogs/write_command.h"
#include "handoff/session.h"
#include "make/convert.h"
#include "make/mdc_format.h"
#include "platform/disk_checks.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "scorefile/score_file.h"

namespace zrk {

namespace fs = std::filesystem;

namespace {

// A bare file name has an empty parent, which stands for the current directory.
std::string directory_of(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Looks at the name itself without following a symbolic link, so a link whose target is gone still
// counts as existing.
bool path_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// Renames without ever replacing a file of the new name: the link fails when
// the name is taken.
bool rename_no_replace(const std::string& from, const std::string& to, std::string& error) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = host::errno_text(errno);
        return false;
    }
    // Until this succeeds the file has both names. If it fails, the error text is taken first,
    // since the second unlink may change errno, and the new name is removed again.
    if (::unlink(from.c_str()) != 0) {
        error = host::errno_text(errno);
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

std::string describe(DosStatus status) {
    switch (status) {
        case DosStatus::kDiskFull:
            return "the disk is full";
        case DosStatus::kWriteProtected:
            return "the directory is write protected";
        case DosStatus::kPathNotFound:
            return "the directory does not exist";
        case DosStatus::kFileExists:
            return "the file appeared while it was being written";
        default:
            return "a write failed";
    }
}

class Converter {
public:
    Converter(const BatchConvertOptions& options, std::ostream& err)
        : options_(options), err_(err) {}

    bool convert(const std::string& input, const std::string& output) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!host::read_file(input, bytes, error)) return fail(input, "cannot be read: " + error);
        Score score;
        const ScoreReadResult read = ReadScoreFile(bytes, score);
        if (read.status != ScoreReadStatus::kOk) {
            return fail(input, read.status == ScoreReadStatus::kFormatError
                                   ? "is not a score file (no marker line)"
                                   : "is not a complete score file (" + read.detail + ")");
        }
        const bool replacing = path_exists(output);
        if (replacing && !options_.force)
            return fail(input, output + " exists; --force replaces it");
        const std::string backup = backup_path_for(output);
        if (replacing) {
            // A file under the backup name may be the old output kept by an earlier failed run, so
            // it is refused rather than overwritten.
            if (path_exists(backup)) {
                return fail(input, "cannot replace " + output + ": " + backup +
                                       " is in the way of its backup; both are left as they are");
            }
            if (!rename_no_replace(output, backup, error)) {
                return fail(input, "cannot keep a backup of " + output + ": " + error);
            }
        }
        const DosStatus status = write(score, output);
        if (status != DosStatus::kOk) {
            ::unlink(output.c_str());
            // Moving the backup home needs the output name free, because link fails on a taken
            // name; that is why the unlink comes first.
            if (replacing && !rename_no_replace(backup, output, error)) {
                return fail(input, output + ": " + describe(status) + "; the old file is kept as " +
                                       backup);
            }
            return fail(input, output + ": " + describe(status) +
                                   (replacing ? "; the old file is back" : ""));
        }
        // The new file is on the disk; only now does the backup go.
        if (replacing && ::unlink(backup.c_str()) != 0) {
            err_ << "zrkfile: " << input << ": converted, but the backup " << backup
                 << " could not be deleted\n";
        }
        return true;
    }

private:
    // Returns false so that convert can report and leave in one statement.
    bool fail(const std::string& input, const std::string& why) {
        err_ << "zrkfile: " << input << ": " << why << "\n";
        return false;
    }

    // The key is the directory as spelled, so "out" and "./out" get separate machines. The map
    // holds pointers, and the reference stays good as long as the Converter lives.
    Machine& machine_for(const std::string& dir) {
        auto& slot = machines_[dir];
        if (!slot) slot = std::make_unique<Machine>(DriveMap{}, dir);
        return *slot;
    }

    DosStatus write(const Score& score, const std::string& output) {
        Machine& m = machine_for(directory_of(output));
        Session s(m);
        s.MAX = kMaxBars;
        s.LAST = score.LAST;
        s.NUME = score.NUME;
        s.KY = score.KY;
        s.TEMPO = score.TEMPO;
        s.A = score.A;
        s.B = score.B;
        s.SP = static_cast<std::int16_t>(options_.sp);
        s.TP = static_cast<std::int16_t>(options_.tp);
        // The table lies in machine memory, which outlives the Session, so marks from the previous
        // file on this machine could still be there.
        s.MAT.clear();

        std::unique_ptr<DosOutputFile> file;
        DosStatus status = m.dos().open_host_output(output, file);
        // Nothing is attached yet at this point, so there is no file to close.
        if (status != DosStatus::kOk) return status;
        m.AttachOutput(1, std::move(file));
        // The free-space checks before every bar look at the output's disk,
        // the current drive of this machine.
        m.helper().poke(helper::kCellDriveNumber, 0);
        status = m.WriteBytes(1, mdc::header());
        // The bars are converted only once the header is written. The conversion reports just true
        // or false, and false is passed on as a full disk.
        if (status == DosStatus::kOk && !ConvertBarsToMdc(s)) status = DosStatus::kDiskFull;
        // The file is closed after a failure too. The earlier error wins; otherwise the result of
        // the close decides, so an error that shows up only there still fails the conversion.
        const DosStatus closed = m.CloseFile(1);
        return status != DosStatus::kOk ? status : closed;
    }

    // Held by reference: the options and the stream must outlive the Converter.
    const BatchConvertOptions& options_;
    std::ostream& err_;
    std::map<std::string, std::unique_ptr<Machine>> machines_;
};

}  // namespace

// Only the last extension is replaced: "a.b.dat" gives "a.b.MDC", and "song" gives "song.MDC".
std::string mdc_path_for(const std::string& input) {
    fs::path path(input);
    path.replace_extension(".MDC");
    return path.string();
}

// Cuts at the first dot, unlike mdc_path_for: "a.b.MDC" gives "a.$$$". Outputs in one directory
// that agree up to that dot therefore share a backup name.
std::string backup_path_for(const std::string& path) {
    const fs::path p(path);
    const std::string name = p.filename().string();
    const auto dot = name.find('.');
    const std::string base = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
    return (p.parent_path() / (base + "$$$")).string();
}

int RunBatchConvert(const BatchConvertOptions& options, std::ostream& err) {
    std::error_code ec;
    const bool output_is_dir = !options.output.empty() && fs::is_directory(options.output, ec);
    if (options.inputs.size() > 1 && !options.output.empty() && !output_is_dir) {
        if (path_exists(options.output)) {
            err << "zrkfile: -o must name a directory when several files are converted\n";
            return 64;
        }
        // Several inputs with an output name not yet taken: it is made as a directory, along with
        // missing parents.
        fs::create_directories(options.output, ec);
        if (ec) {
            err << "zrkfile: cannot make the directory " << options.output << ": " << ec.message()
                << "\n";
            return 1;
        }
    }
    // Asked again because the directory may have been made just above.
    const bool into_dir = !options.output.empty() && fs::is_directory(options.output, ec);
    Converter converter(options, err);
    int failed = 0;
    const std::size_t total = options.inputs.size();
    for (std::size_t i = 0; i < total; ++i) {
        const std::string& input = options.inputs[i];
        std::string output = mdc_path_for(input);
        if (into_dir) {
            output = (fs::path(options.output) / fs::path(output).filename()).string();
        } else if (!options.output.empty()) {
            // Reached with a single input only; with several, the output is a directory by now or
            // the run has already returned.
            output = options.output;
        }
        if (!converter.convert(input, output)) ++failed;
        // The carriage return lets each count overwrite the one before. The line ends only after
        // the last file, so each count is flushed by hand.
        if (options.progress) {
            err << "\rzrkfile: " << (i + 1) << " of " << total << " done"
                << (i + 1 == total ? "\n" : "") << std::flush;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace zrk
