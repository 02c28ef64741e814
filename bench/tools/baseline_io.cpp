// The least work a whole-process task needs, as a baseline for the
// benchmarks: it reads and writes the bytes it is told to, makes durable what
// it is told to, in as many process images and threads as the measured
// program uses, and nothing else.
//
//   baseline_io STAGE [-- STAGE]...
//     each STAGE a list of operations, done in order in one process image;
//     the next stage replaces the process (exec), as the editor and the
//     companion hand over to each other:
//       r:PATH          read the whole file
//       w:PATH:BYTES    write a file of BYTES bytes
//       W:PATH:BYTES    write it and flush it to the disk (fsync)
//       d:DIR           flush a folder to the disk
//       x               start no work: only a process image (a shell script)
//
//   baseline_io copy THREADS PAYLOAD OUTDIR INPUT...
//     THREADS threads take the inputs in turn: each input is read whole and
//     the bytes of PAYLOAD (read once) are written to OUTDIR/NAME.MDC, as a
//     converter of that many threads reads and writes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "baseline_io: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void read_whole(const std::string& path, std::vector<char>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(path);
    buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) fail(path);
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
    }
    buffer.resize(filled);
    ::close(fd);
}

void write_whole(const std::string& path, const char* data, std::size_t size_bytes, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail(path);
    std::size_t done = 0;
    while (done < size_bytes) {
        const ssize_t n = ::write(fd, data + done, size_bytes - done);
        if (n < 0) fail(path);
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) fail(path);
    ::close(fd);
}

void sync_folder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) fail(dir);
    ::close(fd);
}

int run_stages(int argc, char** argv) {
    std::vector<char> buffer;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string op = argv[i];
        if (op == "x") continue;
        if (op.size() < 3 || op[1] != ':') {
            std::fprintf(stderr, "baseline_io: bad operation %s\n", op.c_str());
            return 64;
        }
        const std::string arg = op.substr(2);
        switch (op[0]) {
            case 'r':
                read_whole(arg, buffer);
                break;
            case 'w':
            case 'W': {
                const std::size_t colon = arg.rfind(':');
                if (colon == std::string::npos) return 64;
                const std::size_t size_bytes = std::strtoull(arg.c_str() + colon + 1, nullptr, 10);
                const std::vector<char> data(size_bytes, 'x');
                write_whole(arg.substr(0, colon), data.data(), size_bytes, op[0] == 'W');
                break;
            }
            case 'd':
                sync_folder(arg);
                break;
            default:
                std::fprintf(stderr, "baseline_io: bad operation %s\n", op.c_str());
                return 64;
        }
    }
    if (i >= argc) return 0;
    // The rest of the stages in a new process image.
    std::vector<char*> next{argv[0]};
    for (++i; i < argc; ++i) next.push_back(argv[i]);
    next.push_back(nullptr);
    ::execv("/proc/self/exe", next.data());
    fail("exec");
}

int run_copy(int argc, char** argv) {
    if (argc < 6) return 64;
    const unsigned threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::vector<char> payload;
    read_whole(argv[3], payload);
    const std::string out_dir = argv[4];
    std::vector<std::string> inputs(argv + 5, argv + argc);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<char> buffer;
        for (std::size_t k = next++; k < inputs.size(); k = next++) {
            read_whole(inputs[k], buffer);
            std::string name = inputs[k].substr(inputs[k].find_last_of('/') + 1);
            name = name.substr(0, name.find_last_of('.')) + ".MDC";
            write_whole(out_dir + "/" + name, payload.data(), payload.size(), false);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return 0;
}

constexpr char kUsage[] =
    "usage: baseline_io STAGE [-- STAGE]...\n"
    "       baseline_io copy THREADS PAYLOAD OUTDIR INPUT...\n"
    "Each STAGE is a list of operations done in order in one process image; the next\n"
    "stage replaces the process:\n"
    "  r:PATH        read the whole file\n"
    "  w:PATH:BYTES  write a file of BYTES bytes\n"
    "  W:PATH:BYTES  write it and flush it to the disk\n"
    "  d:DIR         flush a folder to the disk\n"
    "  x             only a process image\n"
    "copy: THREADS threads read each INPUT whole and write PAYLOAD's bytes to\n"
    "OUTDIR/NAME.MDC.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "copy") == 0) return run_copy(argc, argv);
    return run_stages(argc, argv);
}
