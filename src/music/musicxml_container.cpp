/*
 * Packs a MusicXML document into a zip archive in memory and gets one back out, through libzip.
 * pack_mxl adds three entries with add_entry, closes the archive into a memory buffer and copies
 * the bytes from there. unpack_mxl opens the bytes, finds the document's name through the
 * container entry or by a search of the names, and hands it to read_entry, which bounds and checks
 * what it unpacks. Much of the order of calls follows libzip's ownership rules: a source belongs
 * to the archive once it is accepted, and to the caller until then.
 */
#include "music/musicxml_container.h"

#include <zip.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <pugixml.hpp>
#include <string_view>

namespace zrk::music {
namespace {

constexpr char kMimeType[] = "application/vnd.recordare.musicxml";
constexpr char kContainerEntry[] = "META-INF/container.xml";
// 1980-01-01 00:00 UTC.
constexpr std::time_t kZipEpoch = 315'532'800;
// A container names a file or two; anything larger is not one.
constexpr std::size_t kMaxContainerBytes = 64 * 1024;

// The full-path here has to match kMxlScoreEntry, the name pack_mxl stores the document under; if
// they differ, unpack_mxl finds a container naming an entry the archive does not hold.
constexpr char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container>\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"score.musicxml\" "
    "media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

struct ZipCloser {
    // Discarding frees the archive without writing it, which suits both an archive opened for
    // reading and a pack given up halfway. A successful zip_close frees the archive itself, so the
    // pointer must be released after it.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct ZipSourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::string zip_error_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : "no reason given";
}

// Adds one entry to an open archive. libzip keeps a pointer to `data` and reads it when the
// archive is closed, so the bytes must stay alive and unchanged until after zip_close.
bool add_entry(zip_t* archive, const char* name, std::string_view data, bool compress,
               std::string& error) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (source == nullptr) {
        error = "the zip library failed: " + zip_error_text(zip_get_error(archive));
        return false;
    }
    // On success the archive owns the source and it must not be freed here; on failure it is still
    // ours, hence the free below.
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        error = "the zip library failed: " + zip_error_text(zip_get_error(archive));
        return false;
    }
    // Entries carry the earliest time a zip archive can say, so that one
    // document always packs to the same bytes.
    if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kZipEpoch, 0) != 0) {
        error = "the zip library failed: " + zip_error_text(zip_get_error(archive));
        return false;
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0) {
        error = "the zip library failed: " + zip_error_text(zip_get_error(archive));
        return false;
    }
    return true;
}

// Reads an entry of at most `max_bytes`, its sizes checked before anything
// is allocated, and the bytes it really unpacks to counted as they come.
bool read_entry(zip_t* archive, zip_uint64_t index, std::size_t max_bytes,
                std::size_t archive_bytes, std::string& out, std::string& error) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const char* raw_name = zip_get_name(archive, index, 0);
    const std::string name = raw_name != nullptr ? raw_name : "entry " + std::to_string(index);
    // The valid bits say which fields libzip filled in; without both sizes the limits below would
    // test values that mean nothing.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
        (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        error = "entry " + name + ": its sizes cannot be read";
        return false;
    }
    if (stat.comp_size > archive_bytes) {
        error = "entry " + name + ": its compressed size (" + std::to_string(stat.comp_size) +
                " bytes) is larger than the archive";
        return false;
    }
    // Tested before out is sized, so a large declared size costs no memory. The caller chooses the
    // limit: kMaxContainerBytes for the container, max_document_bytes for the document.
    if (stat.size > max_bytes) {
        error = "entry " + name + " unpacks to " + std::to_string(stat.size) + " bytes; at most " +
                std::to_string(max_bytes) + " are read";
        return false;
    }
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        error = "entry " + name + " cannot be unpacked: " + zip_error_text(zip_get_error(archive));
        return false;
    }
    out.assign(static_cast<std::size_t>(stat.size), '\0');
    std::size_t have = 0;
    // One byte more than it says shows an entry that lies about its size.
    char probe = 0;
    // Fills out, then keeps reading into probe until the end is reached. An entry of 10 bytes
    // takes a read of 10 and then one of 1 that must return 0; that last read is also where libzip
    // reports a wrong checksum. An empty entry goes straight to the probe.
    while (true) {
        char* into = have < out.size() ? out.data() + have : &probe;
        const zip_uint64_t room = have < out.size() ? out.size() - have : 1;
        const zip_int64_t got = zip_fread(file.get(), into, room);
        if (got < 0) {
            error =
                "entry " + name + " is damaged: " + zip_error_text(zip_file_get_error(file.get()));
            return false;
        }
        if (got == 0) break;
        if (have >= out.size()) {
            error = "entry " + name + " unpacks to more than the " + std::to_string(out.size()) +
                    " bytes it declares";
            return false;
        }
        have += static_cast<std::size_t>(got);
    }
    // The data may also end early. On this and the other failures after the allocation, out holds
    // partial or padded text, so callers must not use it after false.
    if (have != out.size()) {
        error = "entry " + name + " unpacks to " + std::to_string(have) + " bytes, not the " +
                std::to_string(out.size()) + " it declares";
        return false;
    }
    return true;
}

// The first root file a container names, or "" when it names none.
std::string root_file_of(const std::string& container) {
    pugi::xml_document document;
    // No DOCTYPE is read, so no entity of one can be declared.
    if (!document.load_buffer(container.data(), container.size(), pugi::parse_default)) return "";
    // pugixml gives an empty node for a missing child and "" for a missing attribute, so a break
    // anywhere in this chain ends as "" without a test at each level.
    return document.child("container")
        .child("rootfiles")
        .child("rootfile")
        .attribute("full-path")
        .as_string();
}

// Used when there is no container. Names with a slash are left out, so files in folders do not
// count as documents; the suffixes are matched in lower case only.
bool is_document_name(std::string_view name) {
    const auto ends_with = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    return name.find('/') == std::string_view::npos &&
           (ends_with(".musicxml") || ends_with(".xml"));
}

}  // namespace

// archive is written only once the zip is complete, so a failure before the read-back leaves it as
// it was.
bool pack_mxl(const std::string& xml, std::vector<std::uint8_t>& archive, std::string& error) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    std::unique_ptr<zip_source_t, ZipSourceFreer> buffer(
        zip_source_buffer_create(nullptr, 0, 0, &zip_error));
    if (!buffer) {
        error = "the zip library failed: " + zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
        return false;
    }
    // The archive takes a reference to the buffer; this one keeps it for
    // reading back once the archive is closed.
    zip_source_keep(buffer.get());
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &zip_error));
    if (!zip) {
        // The archive did not take the reference added by zip_source_keep, so it is given back
        // here; the unique_ptr drops the other one.
        zip_source_free(buffer.get());
        error = "the zip library failed: " + zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
        return false;
    }
    zip_error_fini(&zip_error);
    // Entries are stored in the order they are added, so "mimetype" has to stay first. The xml is
    // not copied, and stays valid because the caller holds it throughout.
    if (!add_entry(zip.get(), "mimetype", kMimeType, false, error) ||
        !add_entry(zip.get(), kContainerEntry, kContainer, true, error) ||
        !add_entry(zip.get(), kMxlScoreEntry, xml, true, error)) {
        return false;
    }
    // Compression and writing into the buffer happen here. If it fails, the archive is still open
    // and its unique_ptr discards it.
    if (zip_close(zip.get()) != 0) {
        error = "the zip library failed: " + zip_error_text(zip_get_error(zip.get()));
        return false;
    }
    (void)zip.release();
    zip_source_t* source = buffer.get();
    if (zip_source_open(source) != 0) {
        error = "the zip library failed: " + zip_error_text(zip_source_error(source));
        return false;
    }
    zip_source_seek(source, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    // A failed tell gives -1; it is taken as 0 here so that it cannot become a huge size, and is
    // refused below.
    archive.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    const zip_int64_t read = zip_source_read(source, archive.data(), archive.size());
    zip_source_close(source);
    if (size <= 0 || read != size) {
        error = "the zip library failed to give back the archive";
        archive.clear();
        return false;
    }
    return true;
}

bool unpack_mxl(std::span<const std::uint8_t> archive, std::size_t max_document_bytes,
                std::string& xml, std::string& error) {
    zip_error_t zip_error;
    zip_error_init(&zip_error);
    // The source points into the caller's bytes without copying them; they need to outlive zip,
    // which ends with this function.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &zip_error);
    if (source == nullptr) {
        error = "the zip library failed: " + zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
        return false;
    }
    std::unique_ptr<zip_t, ZipCloser> zip(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zip_error));
    if (!zip) {
        zip_source_free(source);
        error = "is not a readable zip archive: " + zip_error_text(&zip_error);
        zip_error_fini(&zip_error);
        return false;
    }
    zip_error_fini(&zip_error);
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    // Checked before the names are searched, so the loop below runs at most kMaxMxlEntries times.
    if (entries < 0 || static_cast<std::uint64_t>(entries) > kMaxMxlEntries) {
        error = "the archive holds " + std::to_string(entries) + " entries; at most " +
                std::to_string(kMaxMxlEntries) + " are read";
        return false;
    }
    std::string root;
    const zip_int64_t container = zip_name_locate(zip.get(), kContainerEntry, 0);
    // A container that is present decides alone: if it is damaged or names nothing, the archive is
    // refused and no search by name follows.
    if (container >= 0) {
        std::string text;
        if (!read_entry(zip.get(), static_cast<zip_uint64_t>(container), kMaxContainerBytes,
                        archive.size(), text, error))
            return false;
        root = root_file_of(text);
        if (root.empty()) {
            error = std::string("entry ") + kContainerEntry + " names no root file";
            return false;
        }
    } else {
        for (zip_int64_t i = 0; i < entries; ++i) {
            const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
            if (name == nullptr || !is_document_name(name)) continue;
            // A second candidate is refused rather than picked by order, as nothing tells which
            // one is the score.
            if (!root.empty()) {
                error = "the archive has no " + std::string(kContainerEntry) +
                        " and more than one document (" + root + ", " + name + ")";
                return false;
            }
            root = name;
        }
        if (root.empty()) {
            error = "the archive has no " + std::string(kContainerEntry) + " and no document";
            return false;
        }
    }
    // The name is looked up exactly as written, case included.
    const zip_int64_t index = zip_name_locate(zip.get(), root.c_str(), 0);
    if (index < 0) {
        error = "the container names " + root + ", which the archive does not hold";
        return false;
    }
    return read_entry(zip.get(), static_cast<zip_uint64_t>(index), max_document_bytes,
                      archive.size(), xml, error);
}

}  // namespace zrk::music
