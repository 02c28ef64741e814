// A machine and a session for the tests of the make subsystem: a scratch
// current directory, the helper image loaded, and small ways to lay notes
// into a bar and to run a whole conversion into a file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "handoff/disk_checks.h"
#include "handoff/session.h"
#include "machine/helper.h"
#include "machine/machine.h"
#include "make/convert.h"
#include "score/mdc_format.h"
#include "support/test_support.h"

namespace zrk::test {

class MakeSession {
public:
    // No drive mapped: names without a drive belong to the scratch directory.
    MakeSession() : MakeSession([](const std::string&) { return DriveMap{}; }) {}
    template <typename MakeDrives>
    explicit MakeSession(MakeDrives make_drives) : m(make_drives(dir.path()), dir.path()), s(m) {
        std::string error;
        if (!m.helper().load(helper::build_image(), error)) throw std::runtime_error(error);
        s.MAX = kMaxBars;
        for (int b = 0; b <= kMaxBars; ++b) s.NUME(b) = 4;
    }

    TempDir dir;
    Machine m;
    Session s;
};

// A note as a test writes it: start step, length in steps, pitch index.
struct Note {
    int start;
    int length;
    int pitch;
};

// Appends a note to the list of (bar, track) at its first free entry.
inline void add_note(Session& s, int track, int bar, int start, int length, int pitch) {
    NoteArray& notes = s.track_notes(track);
    for (int k = 1; k <= kNoteEntries; ++k) {
        if (notes(bar, k, 0) != 0) continue;
        notes(bar, k, 0) = static_cast<std::int16_t>(start);
        notes(bar, k, 1) = static_cast<std::int16_t>(length);
        notes(bar, k, 2) = static_cast<std::int16_t>(pitch);
        return;
    }
    throw std::logic_error("note list full");
}

// What a run of the make command writes, less its dialog: the free-space
// check that names the drive, the file opened as number 1, the header, the
// conversion, the close. `name` is a DOS name.
struct ConversionRun {
    bool completed = false;
    std::string bytes;  // the whole file as it lies on the disk
};

inline ConversionRun convert_to_file(MakeSession& t, const std::string& name = "OUT.MDC",
                                     const std::string& host_name = "OUT.MDC") {
    ConversionRun run;
    t.s.OPN = name;
    CheckFreeSpace(t.s);
    if (t.m.OpenOutput(1, name) != DosStatus::kOk) throw std::runtime_error("cannot open " + name);
    t.m.WriteBytes(1, mdc::header());
    run.completed = ConvertBarsToMdc(t.s);
    t.m.CloseFile(1);
    run.bytes = read_text(t.dir.file(host_name));
    return run;
}

inline std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(static_cast<unsigned char>(v));
    return out;
}

inline std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace zrk::test
