// Parts of the programs that live in modules beside them and are loaded only
// when they are needed (the window frontend, the audio output), and a quiet
// standard error for the sound libraries that such parts open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zrk::host {

// Opens the module `file_name` from the parts of the running program
// (program_part_path) and finds its entry `entry_name`. Returns the entry, or null with `why`
// saying what is missing in words that name `what` ("window frontend", "audio output") and the
// library `built_on` ("SDL2") whose absence at build time leaves a build without the module. The
// module stays loaded to the end of the process: the code behind the entry lives in it.
void* module_entry_beside_program(const char* file_name, const char* entry_name, const char* what,
                                  const char* built_on, std::string& why);

// Points the standard error at /dev/null for as long as it lives: the sound
// libraries below SDL print a dozen lines of their own when there is no sound
// card, where the program says in one line what it could not do. Header-only,
// so that the modules, which link nothing of the program, can use it.
class QuietStandardError {
public:
    QuietStandardError() {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        std::fflush(stderr);
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::close(null_fd);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace zrk::host
