// Small helpers around host files that several parts of the machine share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zrk::host {

// What a bounded read of a host file found.
enum class ReadStatus {
    kOk,
    kMissing,     // no such file
    kNotRegular,  // a directory, FIFO, device or socket
    kTooLarge,    // more bytes than the reader takes
    kFailed,      // any other failure; `error` says which
};

// The most a whole-file read takes unless its caller states less: far more
// than any file of this system holds.
inline constexpr std::uint64_t kDefaultReadLimitBytes = 16u * 1024 * 1024;

// Reads a whole regular host file of at most `max_bytes`. The file is opened
// without waiting (O_NONBLOCK, which a regular file reads the same with), so
// that a FIFO never blocks, and must be a regular file; its size is checked
// before a byte is read, and a file that grows past the limit while it is
// read is refused the same way. With `prefix_only`, a longer file gives its first `max_bytes`
// bytes instead. `error` is the reason of any other outcome than kOk.
ReadStatus read_regular_file(const std::string& path, std::uint64_t max_bytes,
                             std::vector<std::uint8_t>& out, std::string& error,
                             bool prefix_only = false);
// The same for a file opened elsewhere (with O_NONBLOCK, where it may be a
// FIFO); the descriptor stays open.
ReadStatus read_regular_open_file(int fd, std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                                  std::string& error, bool prefix_only = false);

// Reads a stream (a pipe, a terminal, a file) on to its end, keeping at most
// `max_bytes`: kTooLarge as soon as it has given more. The descriptor stays
// open.
ReadStatus read_open_stream(int fd, std::uint64_t max_bytes, std::vector<std::uint8_t>& out,
                            std::string& error);

// Writes all of `size_bytes` to a descriptor, on through short writes and
// interrupted calls. False, with the reason, when a write fails.
bool write_all(int fd, const void* data, std::size_t size_bytes, std::string& error);

// Renames a file without ever replacing a file of the new name: 0 when it is
// renamed, EEXIST when the name is taken, EISDIR for a directory (only files
// and links are moved), else the host's errno. Where the host file system
// cannot refuse to replace on its own, a hard link, which fails when the name
// is taken, does the move; where it has no links either, the check that the
// name is free just before the rename has to do.
int rename_no_replace(const std::string& from, const std::string& to);
// The same with each name taken in a folder open as a descriptor (AT_FDCWD
// for the current directory).
int rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
// The same for a caller that knows `from` is no directory (a file it made
// itself), which spares looking at it first.
int rename_file_no_replace_at(int from_dir, const std::string& from, int to_dir,
                              const std::string& to);

// The same read into a buffer its caller keeps, of at most `into.size()`
// bytes; `size_bytes` is how many the file held. On any outcome but kOk the
// buffer may hold part of the file.
ReadStatus read_regular_file_into(const std::string& path, std::span<std::uint8_t> into,
                                  std::size_t& size_bytes, std::string& error);

// Reads a whole regular host file of at most kDefaultReadLimitBytes, as
// read_regular_file does. Returns false (with the reason) when it cannot.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);

// Whether a replaced file must outlast a crash of the host itself: flushed
// to the disk before it is renamed over the target, and its folder after;
// flushed, its folder left to the caller, who flushes it once with other
// changes of the same folder; or handed to the host's own write-back, for a
// file that nothing depends on should the host go down. Either way a killed
// process never leaves it torn, since the rename is the only step that
// touches the target.
enum class Durability { kFlushed, kFolderLater, kCached };

// Writes a whole host file through a temporary file in the same directory
// (a host::TempFile, which gives it the old file's mode), renamed over the
// target once it is complete, so that the old file stays intact when any
// step fails.
bool write_file_atomic(const std::string& path, const std::vector<std::uint8_t>& data,
                       std::string& error, bool executable = false,
                       Durability durability = Durability::kFlushed);

// The same safe replacement for an output too large to hold in memory:
// `fill` writes the whole content to the temporary file's descriptor and
// returns false, with `error` set, when it cannot; the target is then left
// as it was.
bool write_file_atomic_with(const std::string& path,
                            const std::function<bool(int fd, std::string& error)>& fill,
                            std::string& error, bool executable = false,
                            Durability durability = Durability::kFlushed);

bool fsync_directory(const std::string& dir);
std::string dirname_of(const std::string& path);
// The last part of a path, after its last '/' (the whole path without one).
std::string basename_of(const std::string& path);
std::string errno_text(int err);

}  // namespace zrk::host
