#include "machine/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

#include "host/host_files.h"
#include "host/shown_name.h"

namespace zrk {

namespace {

std::size_t host_page_bytes() {
    static const auto page_bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page_bytes;
}

}  // namespace

MemoryPages::MemoryPages() {
    const std::size_t guard_bytes = host_page_bytes();
    void* pages = ::mmap(nullptr, kMemorySizeBytes + guard_bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<std::uint8_t*>(pages);
    // The guard only catches faults; a host that refuses it loses nothing
    // else.
    ::mprotect(bytes_ + kMemorySizeBytes, guard_bytes, PROT_NONE);
}

void MemoryPages::populate() {
    // One call maps every page, instead of a fault on each page as a whole
    // file is read or copied in. A host without the call faults them in as
    // they are written, which costs time only.
#ifdef MADV_POPULATE_WRITE
    ::madvise(bytes_, kMemorySizeBytes, MADV_POPULATE_WRITE);
#endif
}

MemoryPages::~MemoryPages() {
    if (bytes_ != nullptr) ::munmap(bytes_, kMemorySizeBytes + host_page_bytes());
}

MemoryPages::MemoryPages(const MemoryPages& other) : MemoryPages() {
    populate();
    std::memcpy(bytes_, other.bytes_, kMemorySizeBytes);
}

MemoryPages& MemoryPages::operator=(const MemoryPages& other) {
    if (this != &other) std::memcpy(bytes_, other.bytes_, kMemorySizeBytes);
    return *this;
}

void Memory::write_block(std::uint32_t linear, const std::uint8_t* data, std::size_t size_bytes) {
    linear &= kMemorySizeBytes - 1;
    if (linear + size_bytes <= kMemorySizeBytes) {
        std::memcpy(bytes_.data() + linear, data, size_bytes);
        return;
    }
    for (std::size_t i = 0; i < size_bytes; ++i)
        write_u8(linear + static_cast<std::uint32_t>(i), data[i]);
}

void Memory::read_block(std::uint32_t linear, std::uint8_t* data, std::size_t size_bytes) const {
    linear &= kMemorySizeBytes - 1;
    if (linear + size_bytes <= kMemorySizeBytes) {
        std::memcpy(data, bytes_.data() + linear, size_bytes);
        return;
    }
    for (std::size_t i = 0; i < size_bytes; ++i)
        data[i] = read_u8(linear + static_cast<std::uint32_t>(i));
}

void Memory::move_block(std::uint32_t to, std::uint32_t from, std::size_t size_bytes) {
    to &= kMemorySizeBytes - 1;
    from &= kMemorySizeBytes - 1;
    if (to + size_bytes <= kMemorySizeBytes && from + size_bytes <= kMemorySizeBytes) {
        std::memmove(bytes_.data() + to, bytes_.data() + from, size_bytes);
        return;
    }
    // A range that wraps at the top of memory goes through a copy.
    std::vector<std::uint8_t> held(size_bytes);
    read_block(from, held.data(), size_bytes);
    write_block(to, held.data(), size_bytes);
}

bool Memory::load_file(const std::string& path, std::string& error) {
    std::size_t size_bytes = 0;
    std::string read_error;
    // The size is checked before a byte is read, and the file must be a
    // regular one: a link to a device or a FIFO never feeds or blocks the
    // start. The bytes go straight into the memory, which a failed read
    // leaves all zero.
    bytes_.populate();
    const host::ReadStatus status =
        host::read_regular_file_into(path, bytes_.span(), size_bytes, read_error);
    if (status != host::ReadStatus::kOk || size_bytes != kMemorySizeBytes)
        std::memset(bytes_.data(), 0, kMemorySizeBytes);
    switch (status) {
        case host::ReadStatus::kOk:
            break;
        case host::ReadStatus::kMissing:
            return true;
        case host::ReadStatus::kTooLarge:
            error = host::shown_name(path) +
                    ": a machine memory file holds exactly 1048576 bytes, this one is " +
                    read_error;
            return false;
        case host::ReadStatus::kNotRegular:
            error = host::shown_name(path) +
                    ": a machine memory file is a regular file of 1048576 bytes, this one is " +
                    read_error;
            return false;
        case host::ReadStatus::kFailed:
            error = host::shown_name(path) + ": " + read_error;
            return false;
    }
    if (size_bytes != kMemorySizeBytes) {
        error = host::shown_name(path) +
                ": a machine memory file holds exactly 1048576 bytes, this one " +
                std::to_string(size_bytes);
        return false;
    }
    return true;
}

bool Memory::save_file(const std::string& path, std::string& error,
                       host::Durability durability) const {
    std::string write_error;
    const auto fill = [this](int fd, std::string& fill_error) {
        return host::write_all(fd, bytes_.data(), kMemorySizeBytes, fill_error);
    };
    if (!host::write_file_atomic_with(path, fill, write_error, false, durability)) {
        error = host::shown_name(path) + ": " + write_error;
        return false;
    }
    return true;
}

}  // namespace zrk
