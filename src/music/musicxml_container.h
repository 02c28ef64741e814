// The compressed form of a MusicXML file (.mxl): a zip archive whose
// META-INF/container.xml names the score document inside it. Both ways work
// on bytes in memory; what an archive from outside holds is measured before
// anything of it is unpacked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zrk::music {

// The score document's name inside the archives this program writes.
inline constexpr char kMxlScoreEntry[] = "score.musicxml";
// An archive is read only when it holds at most this many entries.
inline constexpr std::size_t kMaxMxlEntries = 1000;

// The archive of a document: an uncompressed "mimetype" entry first, then
// META-INF/container.xml, then the document compressed.
bool pack_mxl(const std::string& xml, std::vector<std::uint8_t>& archive, std::string& error);

// The score document of an archive, as its container names it (its first
// root file), or the only document at the archive's top when the archive
// has no container. Refuses, with `error` naming the entry, an archive that
// is damaged, encrypted or holds too many entries, and an entry whose size,
// compressed or not, is above `max_document_bytes`.
bool unpack_mxl(std::span<const std::uint8_t> archive, std::size_t max_document_bytes,
                std::string& xml, std::string& error);

}  // namespace zrk::music
