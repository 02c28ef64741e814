#include "frontends/unifont.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace zrk {

namespace {

inline constexpr std::size_t kPlaneCodePoints = 0x10000;

// The value of one hex digit, or -1.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of a run of hex digits, or -1 when one is not a digit.
long hex_value(std::string_view digits) {
    long value = 0;
    for (const char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

// The pixels of a glyph line's bits (32 or 64 hex digits), or a glyph of
// width 0 when a character of them is no hex digit.
Glyph decode_bits(std::string_view bits) {
    const int digits_per_row = bits.size() == 32 ? 2 : 4;
    Glyph glyph;
    for (int row = 0; row < kGlyphHeight; ++row) {
        const long value = hex_value(bits.substr(static_cast<std::size_t>(row * digits_per_row),
                                                 static_cast<std::size_t>(digits_per_row)));
        if (value < 0) return Glyph{};
        // Narrow rows move up to the top byte so that bit 15 is always the
        // leftmost pixel.
        const long aligned = digits_per_row == 2 ? value << 8 : value;
        glyph.rows[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(aligned);
    }
    glyph.width_px = digits_per_row * 4;
    return glyph;
}

// The bits of the line that starts at `start`: what stands between its colon
// and its end, a carriage return left off.
std::string_view bits_of_line(std::string_view text, std::size_t start) {
    const std::size_t colon = text.find(':', start);
    std::size_t end = text.find('\n', colon);
    if (end == std::string_view::npos) end = text.size();
    if (end > colon + 1 && text[end - 1] == '\r') --end;
    return text.substr(colon + 1, end - colon - 1);
}

}  // namespace

UnifontGlyphs::UnifontGlyphs() : decode_lock_(std::make_unique<std::mutex>()) {}

UnifontGlyphs::~UnifontGlyphs() {
    release_text();
}

UnifontGlyphs::UnifontGlyphs(UnifontGlyphs&& other) noexcept
    : decode_lock_(std::make_unique<std::mutex>()) {
    *this = std::move(other);
}

UnifontGlyphs& UnifontGlyphs::operator=(UnifontGlyphs&& other) noexcept {
    if (this == &other) return *this;
    release_text();
    // A moved string may keep short text in place, so the view is taken
    // again from wherever the text now lives.
    const bool owned = other.mapped_ == nullptr;
    owned_text_ = std::move(other.owned_text_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    text_ = owned ? std::string_view(owned_text_) : std::string_view(mapped_, mapped_size_);
    other.text_ = {};
    line_of_code_ = std::move(other.line_of_code_);
    glyph_count_ = std::exchange(other.glyph_count_, 0);
    error_ = std::move(other.error_);
    pages_ = std::move(other.pages_);
    return *this;
}

void UnifontGlyphs::release_text() {
    if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
    owned_text_.clear();
    text_ = {};
    line_of_code_.clear();
    glyph_count_ = 0;
    for (auto& page : pages_) page.reset();
}

const UnifontGlyphs& UnifontGlyphs::shared() {
    static const UnifontGlyphs table = [] {
        UnifontGlyphs glyphs;
        glyphs.load_directory(ZRK_UNIFONT_DIR);
        return glyphs;
    }();
    return table;
}

int UnifontGlyphs::index_text(std::string_view text) {
    text_ = text;
    line_of_code_.assign(kPlaneCodePoints, 0);
    glyph_count_ = 0;
    // An offset is kept in 32 bits; a font is a few megabytes.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return 0;
    int taken = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const char* line = text.data() + start;
        const void* newline = std::memchr(line, '\n', text.size() - start);
        const std::size_t end =
            newline == nullptr
                ? text.size()
                : static_cast<std::size_t>(static_cast<const char*>(newline) - text.data());
        std::string_view content = text.substr(start, end - start);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        const std::size_t colon = content.find(':');
        if (colon != std::string_view::npos && colon != 0 && colon <= 6) {
            const long code = hex_value(content.substr(0, colon));
            const std::size_t bits = content.size() - colon - 1;
            if (code >= 0 && static_cast<std::size_t>(code) < kPlaneCodePoints &&
                (bits == 32 || bits == 64)) {
                std::uint32_t& slot = line_of_code_[static_cast<std::size_t>(code)];
                if (slot == 0) ++glyph_count_;
                slot = static_cast<std::uint32_t>(start + 1);
                ++taken;
            }
        }
        start = end + 1;
    }
    return taken;
}

int UnifontGlyphs::load_hex(std::istream& in) {
    release_text();
    owned_text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return index_text(owned_text_);
}

bool UnifontGlyphs::load_directory(const std::string& dir) {
    // The Japanese file draws the ideographs in the forms of the machine's
    // own character set; the plain one is the fallback.
    for (const char* file : {"unifont_jp.hex", "unifont.hex"}) {
        const std::string path = dir + "/" + file;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        void* map = MAP_FAILED;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd,
                         0);
        }
        ::close(fd);
        if (map == MAP_FAILED) continue;
        release_text();
        mapped_ = static_cast<const char*>(map);
        mapped_size_ = static_cast<std::size_t>(st.st_size);
        // The whole file is read once for the index, from start to end.
        ::madvise(map, mapped_size_, MADV_SEQUENTIAL);
        if (index_text(std::string_view(mapped_, mapped_size_)) > 0) {
            ::madvise(map, mapped_size_, MADV_NORMAL);
            error_.clear();
            return true;
        }
        release_text();
    }
    error_ = "no unifont .hex file with glyphs in " + dir;
    return false;
}

const Glyph* UnifontGlyphs::find(char32_t code_point) const {
    if (code_point >= kPlaneCodePoints || line_of_code_.empty()) return nullptr;
    const std::uint32_t line = line_of_code_[code_point];
    if (line == 0) return nullptr;
    const std::lock_guard<std::mutex> hold(*decode_lock_);
    std::unique_ptr<Page>& page = pages_[code_point >> 8];
    if (!page) page = std::make_unique<Page>();
    const std::size_t index = code_point & 0xFF;
    if (!page->decoded[index]) {
        page->glyphs[index] = decode_bits(bits_of_line(text_, line - 1));
        page->decoded[index] = true;
    }
    const Glyph& glyph = page->glyphs[index];
    return glyph.width_px == 0 ? nullptr : &glyph;
}

}  // namespace zrk
