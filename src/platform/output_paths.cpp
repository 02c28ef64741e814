/*
 * Works out where each input's converted output goes and refuses plans that would destroy data.
 * Planning first settles whether the output option is a folder, then derives one output per input
 * in the same order, and finally checks the outputs against the inputs and each other. It only
 * inspects the file system and creates nothing. A nonzero result comes with an error text, and the
 * output list may then be partly or wholly filled.
 */
#include "platform/output_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/host_files.h"

namespace zrk::host {

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;
constexpr int kBadCommandLine = 64;

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name that stands for the file whether or not it exists yet: the folder
// resolved through its links, then the last part as written.
std::string canonical_name(const std::string& path) {
    const fs::path p(path);
    std::error_code ec;
    const fs::path parent = p.has_parent_path() ? p.parent_path() : fs::path(".");
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so a missing
    // folder still gets a name; if it fails, the path is only tidied as text.
    fs::path dir = fs::weakly_canonical(fs::absolute(parent, ec), ec);
    if (ec) dir = fs::absolute(parent, ec).lexically_normal();
    return (dir / p.filename()).lexically_normal().string();
}

}  // namespace

// Only a dot inside the last path part counts: with ".out", "a/song.x" gives "a/song.out", while
// "v1.2/song" and "a/.song" get it appended.
std::string with_extension(const std::string& path, const std::string& extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= name_start) return path + extension;
    return path.substr(0, dot) + extension;
}

// Device and inode numbers also match hard links and symbolic links; names decide only when either
// file cannot be examined.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return canonical_name(a) == canonical_name(b);
}

int plan_outputs(const std::vector<std::string>& inputs, const std::string& output_option,
                 const std::string& extension, std::vector<std::string>& outputs,
                 std::string& error) {
    outputs.clear();
    // A trailing slash declares a folder even if none exists, so the next check can report it
    // instead of treating the option as a file name.
    const bool names_folder =
        !output_option.empty() && (output_option.back() == '/' || is_folder(output_option));
    if (names_folder && !is_folder(output_option)) {
        struct stat st {};
        const int err = ::stat(output_option.c_str(), &st) == 0 ? ENOTDIR : errno;
        error = "-o " + output_option + ": " + errno_text(err);
        return kFailed;
    }
    if (inputs.size() > 1 && !output_option.empty() && !names_folder) {
        error = "-o must name a folder (ending in /) when several files are given";
        return kBadCommandLine;
    }
    outputs.reserve(inputs.size());
    for (const std::string& input : inputs) {
        const std::string beside = with_extension(input, extension);
        if (output_option.empty()) {
            outputs.push_back(beside);
        } else if (names_folder) {
            // Only the file name is kept, so "a/song.x" and "b/song.x" land on the same path here;
            // the duplicate check below catches that.
            outputs.push_back((fs::path(output_option) / fs::path(beside).filename()).string());
        } else {
            outputs.push_back(output_option);
        }
    }
    // Maps each output's canonical name to the index of its input, so that a clash can name both
    // inputs.
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Every input is compared, not just the output's own, since one input's output may be
        // another input.
        for (const std::string& input : inputs) {
            if (same_file(outputs[i], input)) {
                error = outputs[i] + " would replace the input " + input;
                return kFailed;
            }
        }
        const auto [it, fresh] = seen.emplace(canonical_name(outputs[i]), i);
        if (!fresh) {
            error = inputs[it->second] + " and " + inputs[i] + " would both write " + outputs[i];
            return kBadCommandLine;
        }
    }
    return 0;
}

}  // namespace zrk::host
