/*
 * Gathers what is logged under the libsmf domain for as long as an SmfMessages object lives: the
 * constructor installs the handler with `this` as its data, and the destructor removes it by the
 * id it kept.
 */
#include "music/midi_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/host_files.h"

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
    // A null message is kept as an empty string.
    static_cast<SmfMessages*>(self)->messages_.emplace_back(message != nullptr ? message : "");
}

std::string SmfMessages::first_or(const std::string& otherwise) const {
    return messages_.empty() ? otherwise : messages_.front();
}

}  // namespace zrk::music
