// How the file tools name their outputs from their inputs and the -o option,
// and the checks that hold before anything is written.
#pragma once

#include <string>
#include <vector>

namespace zrk::host {

// Where each input's output goes: beside the input with `extension` (".MDC",
// ".wav", ...) when `output_option` is empty; in the folder it names when it
// ends in "/" or is an existing folder (the input's base name with
// `extension`); else the file it names, for one input only.
//
// Refuses before anything is written: several inputs and -o not a folder
// (64), a folder that does not exist (1, with the system's reason), an
// output that is one of the inputs (1), two inputs with the same output (64).
// Returns 0 and fills `outputs`, one an input in the same order, when the plan
// holds; else the status, with `error` a message without the program's name.
// `input_links`, when given, is filled with one flag an input: whether its
// name was a symbolic link when it was looked at (each input is looked at
// once, and only a link once more for the file it leads to).
int plan_outputs(const std::vector<std::string>& inputs, const std::string& output_option,
                 const std::string& extension, std::vector<std::string>& outputs,
                 std::string& error, std::vector<char>* input_links = nullptr);

// Whether -o names a folder: it ends in "/" or is an existing folder (or a
// link to one).
bool names_folder(const std::string& output_option);

// The path with the extension of its last part (from its last ".") replaced by
// `extension`, or `extension` appended when it has none.
std::string with_extension(const std::string& path, const std::string& extension);

// A path's folder and last part as std::filesystem::path splits them
// (parent_path and filename), without building a path of it: "a//b" gives
// "a" and "b", "/x" gives "/" and "x", "x" gives "" and "x", "a/" gives "a"
// and "". A plan of many files splits every name it is given.
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts split_path(const std::string& path);

// Whether two paths name the same file: the same device and inode when both
// exist, else the same absolute path once "." and ".." are taken out and the
// folder is resolved.
bool same_file(const std::string& a, const std::string& b);

}  // namespace zrk::host
