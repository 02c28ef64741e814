/*
 * Saves a machine's screen as three files that share one base path, and searches the same decoded
 * text for a string. The text forms are built row by row from the text screen's codes and
 * attributes. The picture takes another path: a renderer gives one 32-bit value a pixel, which is
 * packed to three bytes and handed to libpng. The file writers return false and put the path and
 * the reason in `error`, and a dump stops at the first one that fails.
 */
#include "frontends/screen_dump.h"

#include <dlfcn.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "frontends/screen_renderer.h"
#include "frontends/text_decode.h"

namespace zrk {

namespace {

inline constexpr int kRgbBytesPerPixel = 3;

// The rows carry no line end, so a search sees only what is on the screen; screen_text_utf8 adds
// the line ends itself.
std::vector<std::string> shown_rows(const TextScreen& text) {
    std::vector<std::string> rows;
    rows.reserve(kTextRows);
    for (int row = 0; row < kTextRows; ++row) {
        rows.push_back(text_row_utf8(text_row_codes(text, row), text_row_attributes(text, row)));
    }
    return rows;
}

char attr_letter(std::uint8_t attribute) {
    // Hidden wins over the other flags: a hidden cell that is also reverse and blinking gives '-',
    // not 'R'.
    if (!attr::visible(attribute)) return '-';
    if (attr::reverse(attribute)) return attr::blink(attribute) ? 'R' : 'r';
    return attr::blink(attribute) ? 'b' : '.';
}

bool write_text_file(const std::filesystem::path& path, const std::string& content,
                     std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what the stream still buffers, so a full disk may show only here. The test
    // below therefore covers the opening, the writing and the closing together.
    if (out) out.close();
    if (!out) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The picture library is opened when the first picture is written, not at
// the program's start: a run that writes none, as every round trip with the
// editor, then does not pay for loading it and the compression library below.
struct PngLibrary {
    decltype(&png_image_write_to_file) write_to_file = nullptr;
    decltype(&png_image_free) free_image = nullptr;
    std::string why;  // what went wrong when the two are null
};

// The lambda runs once, on the first call, and its result is kept. A failed load is kept too, so
// later pictures fail with the same reason and do not try again.
const PngLibrary& png_library() {
    static const PngLibrary library = [] {
        PngLibrary found;
        // The library of the version the program was built with.
        const std::string name = "libpng" + std::to_string(PNG_LIBPNG_VER_DLLNUM) + ".so." +
                                 std::to_string(PNG_LIBPNG_VER_SONUM);
        // With both version numbers 16 the name is libpng16.so.16. RTLD_NOW resolves the library's
        // symbols here, so one that cannot be resolved fails the load and not a later write.
        void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            found.why = "the picture library cannot be loaded: " + std::string(::dlerror());
            return found;
        }
        // The library stays loaded to the end of the process.
        found.write_to_file = reinterpret_cast<decltype(&png_image_write_to_file)>(
            ::dlsym(handle, "png_image_write_to_file"));
        found.free_image =
            reinterpret_cast<decltype(&png_image_free)>(::dlsym(handle, "png_image_free"));
        // Both functions are kept or neither, because write_png tests only write_to_file before it
        // uses the two.
        if (found.write_to_file == nullptr || found.free_image == nullptr) {
            found.write_to_file = nullptr;
            found.free_image = nullptr;
            found.why = name + " has no simplified writing interface";
        }
        return found;
    }();
    return library;
}

// The picture's size comes from the screen constants and not from the frame, so `frame` must hold
// kScreenWidth x kScreenHeight pixels, row by row.
bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& frame,
               std::string& error) {
    const PngLibrary& png = png_library();
    if (png.write_to_file == nullptr) {
        error = path.string() + ": " + png.why;
        return false;
    }
    std::vector<std::uint8_t> rgb(frame.size() * kRgbBytesPerPixel);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Each cast keeps the low eight bits: 0xFF00FF gives 0xFF, then 0xFF00 cut to 0x00, then
        // 0xFF.
        rgb[i * kRgbBytesPerPixel + 0] = static_cast<std::uint8_t>(frame[i] >> 16);
        rgb[i * kRgbBytesPerPixel + 1] = static_cast<std::uint8_t>(frame[i] >> 8);
        rgb[i * kRgbBytesPerPixel + 2] = static_cast<std::uint8_t>(frame[i]);
    }
    png_image image;
    // libpng needs the control structure cleared, with the version set, before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    image.format = PNG_FORMAT_RGB;
    const std::string file = path.string();
    // The first 0 asks for no conversion to 8 bits, the second says that the rows follow each
    // other without padding, and the null that there is no colour map.
    const int ok = png.write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr);
    // PNG_IMAGE_FAILED is true for errors only, so a mere warning does not fail the dump.
    const bool failed = ok == 0 || PNG_IMAGE_FAILED(image);
    if (failed)
        error = file + ": " + (image.message[0] != '\0' ? image.message : "PNG write failed");
    png.free_image(&image);
    return !failed;
}

}  // namespace

std::string screen_text_utf8(const Machine& machine) {
    std::string out;
    for (const std::string& row : shown_rows(machine.text())) {
        out += row;
        out += '\n';
    }
    return out;
}

std::string screen_attr_letters(const Machine& machine) {
    std::string out;
    // One letter a column and one line end a row, which is the exact size of the result.
    out.reserve(static_cast<std::size_t>(kTextRows) * (kTextColumns + 1));
    for (int row = 0; row < kTextRows; ++row) {
        for (const std::uint8_t attribute : text_row_attributes(machine.text(), row)) {
            out += attr_letter(attribute);
        }
        out += '\n';
    }
    return out;
}

// Each row is searched by itself, so a text that runs on into the next row is not found. An empty
// text is found in the first row.
bool screen_contains(const Machine& machine, std::string_view utf8_text) {
    for (const std::string& row : shown_rows(machine.text())) {
        if (row.find(utf8_text) != std::string::npos) return true;
    }
    return false;
}

// The directory must exist, as opening a file does not create it. Files written before a failure
// stay on the disk.
bool write_screen_dump(const Machine& machine, const std::string& dir, const std::string& name,
                       std::string& error) {
    const std::filesystem::path base = std::filesystem::path(dir) / name;
    auto with_extension = [&](const char* extension) {
        std::filesystem::path path = base;
        // This appends to the name and replaces nothing: "a.b" becomes "a.b.txt", where
        // replace_extension would give "a.txt".
        path += extension;
        return path;
    };
    if (!write_text_file(with_extension(".txt"), screen_text_utf8(machine), error)) return false;
    if (!write_text_file(with_extension(".attr"), screen_attr_letters(machine), error))
        return false;
    // Dumps show blinking text in its visible phase, so that they do not
    // depend on the moment they were taken.
    const std::vector<std::uint32_t> frame = ScreenRenderer().render(machine, true);
    return write_png(with_extension(".png"), frame, error);
}

}  // namespace zrk
