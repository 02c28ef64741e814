// The MIDI file library (libsmf) as the bridge uses it: its header, its files
// owned, and its complaints kept away from the user's terminal.
#pragma once

// smf.h includes the GLib header inside an extern "C" block, which C++
// headers of GLib cannot stand; included first, it is not included again.
#include <glib.h>
#include <smf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrk::music {

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};
using SmfFile = std::unique_ptr<smf_t, SmfDeleter>;

// While one lives, what the library logs (warnings and criticals about a bad
// file) is collected here instead of printed, so that the user sees the
// command's own message only.
class SmfMessages {
public:
    SmfMessages();
    ~SmfMessages();
    SmfMessages(const SmfMessages&) = delete;
    SmfMessages& operator=(const SmfMessages&) = delete;
    const std::vector<std::string>& messages() const { return messages_; }
    // The first message, or `otherwise` when there was none.
    std::string first_or(const std::string& otherwise) const;

private:
    static void collect(const gchar* domain, GLogLevelFlags level, const gchar* message,
                        gpointer self);

    std::vector<std::string> messages_;
    guint handler_ = 0;
};

}  // namespace zrk::music
