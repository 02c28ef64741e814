#include "filetools/batch_convert.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "host/host_files.h"
#include "host/output_paths.h"
#include "host/processors.h"
#include "host/shown_name.h"
#include "host/standard_streams.h"
#include "host/tool_output.h"
#include "score/content_kind.h"
#include "score/mdc_conversion.h"
#include "score/score_file.h"

namespace zrk {

namespace fs = std::filesystem;

namespace {

// Reads a score file ("-" standard input), or says why not after the
// file's name. A file is a regular file of at most the size of the largest
// score file, sized by its length before it is read (the converter reads a
// file of 100 KB and more for every score); a FIFO or a device given as an
// input is refused rather than waited for or read without end. Standard
// input is held whole up to the same size.
bool read_score_input(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    std::string why;
    const host::ReadStatus status =
        host::is_standard_stream(path)
            ? host::read_standard_input(kScoreFileMaxBytes, out, why)
            : host::read_regular_file(path, kScoreFileMaxBytes, out, why);
    switch (status) {
        case host::ReadStatus::kOk:
            return true;
        case host::ReadStatus::kTooLarge:
            error = score_file_too_large();
            return false;
        default:
            error = "cannot be read: " + why;
            return false;
    }
}

// What the converter says of an input that is not a score: what it is and
// which command takes it, when it is a file another command reads.
std::string not_a_score(std::span<const std::uint8_t> bytes) {
    switch (const ContentKind kind = content_kind_of(bytes)) {
        case ContentKind::kMidi:
        case ContentKind::kMusicXml:
            return std::string("is ") + content_kind_name(kind) +
                   ", not a score file: `zrkfile import` makes a score of it";
        case ContentKind::kMdc:
            return std::string("is ") + content_kind_name(kind) +
                   ", not a score file: `zrkfile import` makes a score of it, and `zrkfile "
                   "info`, `render`, `play` and `export` read it as it is";
        default:
            return "is not a score file (no marker line)";
    }
}

// What the conversion of a job left to report.
struct Outcome {
    bool converted = false;
    std::string messages;
    std::exception_ptr exception;
};

// Converts files one after the other; what it has to say about a file goes
// to the text it is given for that file. Each converter keeps what it reads
// and writes for itself, so converters can run side by side.
class Converter {
public:
    Converter(const BatchConvertOptions& options, host::ToolOutputs& outputs,
              std::size_t batch_limit)
        : options_(options), outputs_(outputs), batch_limit_(batch_limit) {}

    // Converts job `job` as far as its output's last steps; what it left to
    // report waits for flush() with the outputs staged since the last one.
    // What it throws is kept in its outcome.
    void convert(std::size_t job, const std::string& input, const std::string& output) {
        Pending& pending = pending_.emplace_back();
        pending.job = job;
        pending.input = input;
        try {
            pending.outcome.converted =
                convert(input, output, pending.outcome.messages, pending.staged);
        } catch (...) {
            pending.outcome.exception = std::current_exception();
        }
        if (pending.staged) ++staged_count_;
    }
    // A job left out after an earlier one threw: nothing to report.
    void skip(std::size_t job) { pending_.emplace_back().job = job; }
    bool batch_full() const { return staged_count_ >= batch_limit_; }
    bool last_threw() const { return !pending_.empty() && pending_.back().outcome.exception; }

    // Puts the staged outputs into place at the cost of one durable step
    // for all of them, then hands every outcome waiting, in the order its
    // jobs were converted, to `publish(job, outcome)`.
    template <typename Publish>
    void flush(const Publish& publish) {
        std::vector<host::StagedOutput> batch;
        std::vector<Pending*> owners;
        for (Pending& pending : pending_) {
            if (!pending.staged) continue;
            batch.push_back(std::move(*pending.staged));
            owners.push_back(&pending);
        }
        const std::vector<std::string> errors = outputs_.commit_all(batch);
        for (std::size_t k = 0; k < owners.size(); ++k) {
            if (errors[k].empty()) continue;
            owners[k]->outcome.converted = false;
            owners[k]->outcome.messages +=
                "zrkfile: " + host::shown_input_name(owners[k]->input) + ": " + errors[k] + "\n";
        }
        std::vector<Pending> done;
        done.swap(pending_);
        staged_count_ = 0;
        for (Pending& pending : done) publish(pending.job, std::move(pending.outcome));
    }

private:
    // A job converted, waiting for its output's last steps.
    struct Pending {
        std::size_t job = 0;
        std::string input;
        Outcome outcome;
        std::optional<host::StagedOutput> staged;
    };

    bool convert(const std::string& input, const std::string& output, std::string& messages,
                 std::optional<host::StagedOutput>& staged) {
        std::string error;
        const auto fail = [&](const std::string& why) {
            messages += "zrkfile: " + host::shown_input_name(input) + ": " + why + "\n";
            return false;
        };
        if (!read_score_input(input, bytes_, error)) return fail(error);
        Score& score = score_;
        const ScoreReadResult read = ReadScoreFile(bytes_, score);
        if (read.status != ScoreReadStatus::kOk) {
            return fail(read.status == ScoreReadStatus::kFormatError
                            ? not_a_score(bytes_)
                            : "is not a complete score file (" + read.detail + ")");
        }
        // The whole text is worked out in memory, and written as one.
        mdc_ = MdcFileOfScore(score, static_cast<std::int16_t>(options_.sp),
                              static_cast<std::int16_t>(options_.tp));
        if (host::is_standard_stream(output)) return write_to_standard_output(fail);
        // The conversion goes to a temporary file beside the output, which
        // takes the output's name only once whole, with the others of its
        // batch; the old file keeps its name until then.
        std::vector<std::string> notices;
        staged.emplace();
        const bool written = outputs_.stage(
            output,
            [&](int fd, std::string& fill_error) {
                return host::write_all(fd, mdc_.data(), mdc_.size(), fill_error);
            },
            error, notices, *staged);
        for (const std::string& notice : notices) messages += "zrkfile: " + notice + "\n";
        if (!written) staged.reset();
        return written || fail(error);
    }

    // Only a whole conversion reaches standard output.
    template <typename Fail>
    bool write_to_standard_output(const Fail& fail) {
        std::string error;
        if (!host::write_all(STDOUT_FILENO, mdc_.data(), mdc_.size(), error)) {
            // A reader that has gone is no failure to report.
            if (host::standard_output_closed()) return false;
            return fail("cannot write standard output: " + error);
        }
        return true;
    }

    const BatchConvertOptions& options_;
    host::ToolOutputs& outputs_;
    std::size_t batch_limit_;
    std::vector<Pending> pending_;
    std::size_t staged_count_ = 0;
    // The input read, the score it holds and its conversion, kept from file
    // to file so that their room is taken once.
    std::vector<std::uint8_t> bytes_;
    Score score_;
    std::vector<std::uint8_t> mdc_;
};

// One input and where it goes.
struct Job {
    std::string input;
    std::string output;
    // Whether the input's name was a symbolic link when the plan looked at
    // it: only then are the names it leads through looked up.
    bool input_is_link = false;
};

// Names of host files as the file system sees them: the directory by its
// device and inode, and the last part folded to lower case, so that two
// spellings of one name (other separators, "..", links to the directory, a
// file system that ignores case) give the same key. Keys of different names
// may only coincide where the names could be one file.
class NameKeys {
public:
    std::string of_name(const std::string& path) {
        const host::PathParts parts = host::split_path(path);
        std::string key = of_directory(parts.folder);
        key += '/';
        key += folded(parts.name);
        return key;
    }
    // The keys of the names an input is read through: its own, and the
    // names its symbolic links lead to, one after the other, whether the
    // file at the end is there yet or not.
    std::vector<std::string> of_read_path(const std::string& path) {
        std::vector<std::string> keys{of_name(path)};
        fs::path at(path);
        // As many links as the host follows before it gives up.
        constexpr int kMostLinks = 40;
        for (int hop = 0; hop < kMostLinks; ++hop) {
            struct stat st {};
            if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
            std::error_code ec;
            const fs::path target = fs::read_symlink(at, ec);
            if (ec) break;
            at = target.is_absolute() ? target : at.parent_path() / target;
            keys.push_back(of_name(at.string()));
        }
        return keys;
    }

private:
    static std::string folded(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    }

    const std::string& of_directory(const std::string& dir) {
        const std::string spelled = dir.empty() ? std::string(".") : dir;
        auto [it, inserted] = directories_.try_emplace(spelled);
        if (inserted) {
            struct stat st {};
            if (::stat(spelled.c_str(), &st) == 0) {
                it->second = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
            } else {
                std::error_code ec;
                it->second = folded(fs::absolute(spelled, ec).lexically_normal().string());
            }
        }
        return it->second;
    }

    std::map<std::string, std::string> directories_;
};

// Sorts the jobs into chains whose files cannot meet the files of another
// chain: jobs that share a name (input or output) are chained, in
// the order of the inputs. Each chain is listed by job index, the chains by
// their first job.
std::vector<std::vector<std::size_t>> independent_chains(const std::vector<Job>& jobs) {
    std::vector<std::size_t> parent(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) parent[i] = i;
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    NameKeys keys;
    std::map<std::string, std::size_t> first_user;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        std::vector<std::string> names =
            jobs[i].input_is_link ? keys.of_read_path(jobs[i].input)
                                  : std::vector<std::string>{keys.of_name(jobs[i].input)};
        names.push_back(keys.of_name(jobs[i].output));
        for (const std::string& name : names) {
            const auto [it, inserted] = first_user.try_emplace(name, i);
            if (!inserted) {
                const std::size_t a = root(it->second);
                const std::size_t b = root(i);
                if (a != b) parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    std::vector<std::vector<std::size_t>> chains;
    std::map<std::size_t, std::size_t> chain_of_root;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto [it, inserted] = chain_of_root.try_emplace(root(i), chains.size());
        if (inserted) chains.emplace_back();
        chains[it->second].push_back(i);
    }
    return chains;
}

// How many outputs a converter stages before it puts them in place: each
// keeps two descriptors open until then, and all the converters of a run
// together stay well within what the process may open.
std::size_t staged_files_per_converter(unsigned converters) {
    constexpr std::size_t kMostStaged = 64;
    constexpr std::size_t kDescriptorsKept = 64;
    struct rlimit limit {};
    std::size_t open_at_once = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        open_at_once = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t room = open_at_once > kDescriptorsKept ? open_at_once - kDescriptorsKept : 0;
    return std::clamp<std::size_t>(room / (2 * std::size_t{converters}), 1, kMostStaged);
}

// Runs the chains on `workers` threads, each with a converter of its own,
// and hands every outcome to `report` in the order of the jobs, as soon as
// it and all before it are done. An exception of a conversion is thrown
// again in its turn, after the outcomes of all jobs before it; jobs after it
// that have not started by then are not started.
void run_side_by_side(const BatchConvertOptions& options, host::ToolOutputs& outputs,
                      std::size_t batch_limit, const std::vector<Job>& jobs,
                      const std::vector<std::vector<std::size_t>>& chains, unsigned workers,
                      const std::function<void(std::size_t, const Outcome&)>& report) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<char> done(jobs.size(), 0);
    std::mutex mutex;
    std::condition_variable finished;
    // The job whose outcome the reporting thread waits for: only its end
    // wakes it, not the end of every job done meanwhile.
    std::size_t awaited = 0;
    std::atomic<std::size_t> next_chain{0};
    // The first job, in the order of the inputs, whose conversion threw.
    std::atomic<std::size_t> first_thrown{kNone};

    const auto publish = [&](std::size_t i, Outcome&& outcome) {
        if (outcome.exception) {
            std::size_t seen = first_thrown.load();
            while (i < seen && !first_thrown.compare_exchange_weak(seen, i)) {
            }
        }
        const std::lock_guard<std::mutex> lock(mutex);
        outcomes[i] = std::move(outcome);
        done[i] = 1;
        if (i == awaited) finished.notify_one();
    };
    const auto work = [&] {
        Converter converter(options, outputs, batch_limit);
        for (;;) {
            const std::size_t c = next_chain.fetch_add(1);
            if (c >= chains.size()) break;
            for (const std::size_t i : chains[c]) {
                if (i < first_thrown.load()) {
                    converter.convert(i, jobs[i].input, jobs[i].output);
                } else {
                    converter.skip(i);
                }
                // A job of a chain puts its output in place before the next
                // one, which may read it, begins.
                if (chains[c].size() > 1 || converter.batch_full() || converter.last_threw())
                    converter.flush(publish);
            }
        }
        converter.flush(publish);
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // The threads there are take on all the chains; without any, this
            // one does.
            if (threads.empty()) work();
            break;
        }
    }
    const auto join_all = [&threads] {
        for (std::thread& t : threads) t.join();
    };
    try {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            Outcome outcome;
            {
                std::unique_lock<std::mutex> lock(mutex);
                awaited = i;
                finished.wait(lock, [&] { return done[i] != 0; });
                outcome = std::move(outcomes[i]);
            }
            if (outcome.exception) std::rethrow_exception(outcome.exception);
            report(i, outcome);
        }
    } catch (...) {
        first_thrown.store(0);
        join_all();
        throw;
    }
    join_all();
}

}  // namespace

namespace {

// Where each input goes, or the status and the message of a plan that
// cannot hold.
int plan_jobs(const BatchConvertOptions& options, std::vector<Job>& jobs, std::string& error) {
    std::vector<char> input_links;
    std::vector<std::string> outputs;
    if (const int status = host::plan_outputs_with_streams(options.inputs, options.output, ".MDC",
                                                           outputs, error, &input_links)) {
        return status;
    }
    jobs.clear();
    jobs.reserve(options.inputs.size());
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        jobs.push_back(
            {options.inputs[i], outputs[i], i < input_links.size() && input_links[i] != 0});
    }
    return 0;
}

}  // namespace

int RunBatchConvert(const BatchConvertOptions& options, std::ostream& err) {
    std::vector<Job> jobs;
    std::string error;
    if (const int status = plan_jobs(options, jobs, error); status != 0) {
        err << "zrkfile: " << error << "\n";
        return status;
    }

    int failed = 0;
    const std::size_t total = jobs.size();
    const auto report = [&](std::size_t i, const Outcome& outcome) {
        err << outcome.messages;
        if (!outcome.converted) ++failed;
        if (outcome.converted && options.verbose) {
            err << "zrkfile: " << host::shown_input_name(jobs[i].input) << " -> "
                << host::shown_output_name(jobs[i].output) << "\n";
        }
        if (options.progress) {
            err << "\rzrkfile: " << (i + 1) << " of " << total << " done"
                << (i + 1 == total ? "\n" : "") << std::flush;
        }
    };
    // A new output needs no push to the disk of its own: nothing is lost
    // when it is lost. A replaced one is pushed before it takes the old
    // file's place, with the others of its batch.
    host::ToolOutputs outputs({.force = options.force, .flush_new = false});
    const unsigned wanted = options.threads != 0 ? options.threads : host::usable_processors();
    const auto chains =
        total > 1 ? independent_chains(jobs) : std::vector<std::vector<std::size_t>>{};
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(wanted, chains.size()));
    const std::size_t batch_limit = staged_files_per_converter(std::max(workers, 1u));
    if (workers > 1) {
        run_side_by_side(options, outputs, batch_limit, jobs, chains, workers, report);
        return failed == 0 ? 0 : 1;
    }
    // One after the other: a job that shares a name with another puts its
    // output in place before the next job begins.
    std::vector<char> chained(total, 0);
    for (const std::vector<std::size_t>& chain : chains) {
        if (chain.size() > 1) {
            for (const std::size_t i : chain) chained[i] = 1;
        }
    }
    Converter converter(options, outputs, batch_limit);
    const auto publish = [&](std::size_t i, Outcome&& outcome) {
        if (outcome.exception) std::rethrow_exception(outcome.exception);
        report(i, outcome);
    };
    for (std::size_t i = 0; i < total; ++i) {
        converter.convert(i, jobs[i].input, jobs[i].output);
        if (chained[i] != 0 || converter.batch_full() || converter.last_threw())
            converter.flush(publish);
    }
    converter.flush(publish);
    return failed == 0 ? 0 : 1;
}

}  // namespace zrk
