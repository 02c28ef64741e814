#include "host/output_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "host/host_files.h"
#include "host/processors.h"
#include "host/shown_name.h"

namespace zrk::host {

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;
constexpr int kBadCommandLine = 64;

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names that stand for files whether or not they exist yet: the folder
// resolved through its links, then the last part as written. Each folder is
// resolved once, however many files of it are named: a plan of a thousand
// inputs in one folder resolves it once, not a thousand times.
class CanonicalNames {
public:
    std::string of(const std::string& path) {
        const PathParts parts = split_path(path);
        const std::string& parent = parts.folder.empty() ? kHere : parts.folder;
        auto [it, fresh] = folders_.try_emplace(parent);
        if (fresh) {
            std::error_code ec;
            fs::path dir = fs::weakly_canonical(fs::absolute(parent, ec), ec);
            if (ec) dir = fs::absolute(parent, ec).lexically_normal();
            it->second = dir.string();
        }
        const std::string& dir = it->second;
        // The folder is in normal form already, so a plain last part is
        // only put after it; "." and ".." and an empty one are resolved.
        if (parts.name.empty() || parts.name == "." || parts.name == "..")
            return (fs::path(dir) / parts.name).lexically_normal().string();
        std::string name = dir;
        if (name.empty() || name.back() != '/') name += '/';
        name += parts.name;
        return name;
    }

private:
    inline static const std::string kHere = ".";
    std::map<std::string, std::string> folders_;
};

std::string canonical_name(const std::string& path) {
    return CanonicalNames{}.of(path);
}

std::string inode_key_of(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The device and inode of an existing file, as a key; empty when there is none.
std::string inode_key(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return inode_key_of(st);
}

// The same for a file that may be named through a symbolic link, and whether
// it is: a name that is no link is looked at once.
std::string inode_key_through_links(const std::string& path, bool& is_link) {
    struct stat st {};
    is_link = false;
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return inode_key_of(st);
    is_link = true;
    return inode_key(path);
}

// Calls `look(i)` for every i below `count`, spread over the processors the
// process may use. Each look is a system call that waits on the file system,
// and a plan of a thousand files that made them one after another would hold
// back every conversion that follows it. A small plan, or one processor,
// looks in this thread alone; a thread that cannot be started leaves its
// share to the others.
template <typename Look>
void look_up_all(std::size_t count, const Look& look) {
    constexpr std::size_t kLooksPerThread = 64;
    constexpr std::size_t kLooksPerTake = 16;
    const std::size_t threads = std::min<std::size_t>(usable_processors(), count / kLooksPerThread);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) look(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t first = next.fetch_add(kLooksPerTake); first < count;
             first = next.fetch_add(kLooksPerTake)) {
            const std::size_t end = std::min(first + kLooksPerTake, count);
            for (std::size_t i = first; i < end; ++i) look(i);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace

PathParts split_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {{}, path};
    std::size_t folder_end = slash;
    while (folder_end > 0 && path[folder_end - 1] == '/') --folder_end;
    return {folder_end == 0 ? std::string("/") : path.substr(0, folder_end),
            path.substr(slash + 1)};
}

std::string with_extension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= name_start) return path + extension;
    return path.substr(0, dot) + extension;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return canonical_name(a) == canonical_name(b);
}

bool names_folder(const std::string& output_option) {
    return !output_option.empty() && (output_option.back() == '/' || is_folder(output_option));
}

int plan_outputs(const std::vector<std::string>& inputs, const std::string& output_option,
                 const std::string& extension, std::vector<std::string>& outputs,
                 std::string& error, std::vector<char>* input_links) {
    outputs.clear();
    const bool into_folder = names_folder(output_option);
    if (into_folder && !is_folder(output_option)) {
        struct stat st {};
        const int err = ::stat(output_option.c_str(), &st) == 0 ? ENOTDIR : errno;
        error = "-o " + shown_name(output_option) + ": " + errno_text(err);
        return kFailed;
    }
    if (inputs.size() > 1 && !output_option.empty() && !into_folder) {
        error = "-o must name a folder (ending in /) when several files are given";
        return kBadCommandLine;
    }
    outputs.reserve(inputs.size());
    for (const std::string& input : inputs) {
        const std::string beside = with_extension(input, extension);
        if (output_option.empty()) {
            outputs.push_back(beside);
        } else if (into_folder) {
            outputs.push_back((fs::path(output_option) / fs::path(beside).filename()).string());
        } else {
            outputs.push_back(output_option);
        }
    }
    // Every input by the file it is, and by its name; an output is an input
    // when either meets it. Both are looked up, not compared pair by pair,
    // so that a plan of many files stays quick.
    // The files the inputs and the outputs are, each looked at once before
    // any is compared; an output that is not there has no key.
    std::vector<std::string> input_keys(inputs.size());
    std::vector<char> links(inputs.size(), 0);
    std::vector<std::string> output_keys(outputs.size());
    look_up_all(inputs.size() + outputs.size(), [&](std::size_t n) {
        if (n < inputs.size()) {
            bool is_link = false;
            input_keys[n] = inode_key_through_links(inputs[n], is_link);
            links[n] = is_link ? 1 : 0;
        } else {
            output_keys[n - inputs.size()] = inode_key(outputs[n - inputs.size()]);
        }
    });
    CanonicalNames names;
    std::map<std::string, std::size_t> input_by_inode;
    std::map<std::string, std::size_t> input_by_name;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!input_keys[i].empty()) input_by_inode.try_emplace(input_keys[i], i);
        input_by_name.try_emplace(names.of(inputs[i]), i);
    }
    if (input_links != nullptr) *input_links = std::move(links);
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string name = names.of(outputs[i]);
        std::optional<std::size_t> input;
        if (const auto by_name = input_by_name.find(name); by_name != input_by_name.end()) {
            input = by_name->second;
        } else if (const std::string& key = output_keys[i]; !key.empty()) {
            if (const auto by_inode = input_by_inode.find(key); by_inode != input_by_inode.end()) {
                input = by_inode->second;
            }
        }
        if (input) {
            error =
                shown_name(outputs[i]) + " would replace the input " + shown_name(inputs[*input]);
            return kFailed;
        }
        const auto [it, fresh] = seen.emplace(name, i);
        if (!fresh) {
            error = shown_name(inputs[it->second]) + " and " + shown_name(inputs[i]) +
                    " would both write " + shown_name(outputs[i]);
            return kBadCommandLine;
        }
    }
    return 0;
}

}  // namespace zrk::host
