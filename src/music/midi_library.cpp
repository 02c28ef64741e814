#include "music/midi_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/host_files.h"

namespace zrk::music {

namespace {
constexpr char kSmfLogDomain[] = "libsmf";
}

SmfMessages::SmfMessages() {
    handler_ = g_log_set_handler(
        kSmfLogDomain,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        &SmfMessages::collect, this);
}

SmfMessages::~SmfMessages() {
    g_log_remove_handler(kSmfLogDomain, handler_);
}

void SmfMessages::collect(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                          gpointer self) {
    static_cast<SmfMessages*>(self)->messages_.emplace_back(message != nullptr ? message : "");
}

std::string SmfMessages::first_or(const std::string& otherwise) const {
    return messages_.empty() ? otherwise : messages_.front();
}

bool read_input_file(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& out,
                     std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot be read: " + host::errno_text(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "is not a regular file";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        error = "is larger than " + std::to_string(max_bytes / 1024) + " KiB";
        return false;
    }
    // Room for one byte more than the length: a file that has grown since
    // is read on, up to one byte past the bound, which tells it.
    out.assign(static_cast<std::size_t>(st.st_size) + 1, 0);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            if (out.size() > max_bytes) break;
            out.resize(std::min(out.size() * 2, max_bytes + 1));
        }
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot be read: " + host::errno_text(errno);
            ::close(fd);
            out.clear();
            return false;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (filled > max_bytes) {
        out.clear();
        error = "is larger than " + std::to_string(max_bytes / 1024) + " KiB";
        return false;
    }
    out.resize(filled);
    return true;
}

}  // namespace zrk::music
