// Small helpers around host files that several parts of the machine share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zrk::host {

// Reads a whole host file. Returns false (with errno text) when it cannot.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
// Reads the rest of a file open for reading; the descriptor stays open.
bool read_open_file(int fd, std::vector<std::uint8_t>& out, std::string& error);

// Writes a whole host file through a temporary file in the same directory,
// flushed to the disk before it is renamed over the target, so that the old
// file stays intact when any step fails.
bool write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& data,
                       std::string& error, bool executable = false);

// The same safe replacement for an output too large to hold in memory:
// `fill` writes the whole content to the temporary file's descriptor and
// returns false, with `error` set, when it cannot; the target is then left
// as it was.
bool write_file_atomic_with(const std::string& path,
                            const std::function<bool(int fd, std::string& error)>& fill,
                            std::string& error, bool executable = false);

// Removes the temporary files that write_file_atomic leaves beside `path`
// when it is cut short (PATH.tmp and six characters).
void remove_atomic_leftovers(const std::string& path);

bool fsync_directory(const std::string& dir);
std::string dirname_of(const std::string& path);
std::string errno_text(int err);

}  // namespace zrk::host
