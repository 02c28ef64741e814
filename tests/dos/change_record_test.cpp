// The record of what a run changed, by itself: each sequence of changes to a
// file and the words a run that ends early says about it.
#include "dos/change_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zrk {
namespace {

using Kind = DiskChange::Kind;

// Each case applies its changes to an empty record and compares the one-line summary, so a row is
// the complete history of one run.
TEST(ChangeRecord, WhatARunSaysItLeftBehind) {
    struct Case {
        const char* name;
        std::function<void(ChangeRecord&)> changes;
        std::string summary;
    };
    const Case cases[] = {
        {"nothing", [](ChangeRecord&) {}, "nothing was written"},
        {"written whole, then found short",
         [](ChangeRecord& r) {
             // The host path ties later notes to this one: note_incomplete gets the path alone,
             // yet the summary names B:SONG.MDC and lists it as partly written instead of written.
             r.note({Kind::kWritten, "/d/SONG.ZRK", "B:SONG.ZRK", {}, {}});
             r.note({Kind::kWritten, "/d/SONG.MDC", "B:SONG.MDC", {}, {}});
             r.note_incomplete("/d/SONG.MDC");
         },
         "written: B:SONG.ZRK; partly written: B:SONG.MDC"},
        {"moved aside, then back under its own name",
         [](ChangeRecord& r) {
             r.note_move("/d/SONG.ZRK", "B:SONG.ZRK", "/d/SONG.$$$", "B:SONG.$$$");
             r.note_move("/d/SONG.$$$", "B:SONG.$$$", "/d/SONG.ZRK", "B:SONG.ZRK");
         },
         "nothing was written"},
        {"moved aside twice keeps the first name",
         [](ChangeRecord& r) {
             // The two moves join into one. The middle name SONG.$$$ drops out, and the file now
             // at SONG.BAK is still described by the name it had at first.
             r.note_move("/d/SONG.ZRK", "B:SONG.ZRK", "/d/SONG.$$$", "B:SONG.$$$");
             r.note_move("/d/SONG.$$$", "B:SONG.$$$", "/d/SONG.BAK", "B:SONG.BAK");
         },
         "B:SONG.BAK holds the old B:SONG.ZRK"},
        {"a file of the run's own deleted again",
         [](ChangeRecord& r) {
             // NEW.ZRK was noted as the run's own, so deleting it leaves nothing to tell. OLD.ZRK
             // has no earlier note, so its deletion is reported.
             r.note({Kind::kPartlyWritten, "/d/NEW.ZRK", "B:NEW.ZRK", {}, {}});
             r.note_deleted("/d/NEW.ZRK", "B:NEW.ZRK");
             r.note_deleted("/d/OLD.ZRK", "B:OLD.ZRK");
         },
         "deleted: B:OLD.ZRK"},
        {"a later note of the same file replaces the earlier",
         [](ChangeRecord& r) {
             r.note({Kind::kPartlyWritten, "/d/SONG.ZRK", "B:SONG.ZRK", {}, {}});
             r.note({Kind::kWritten, "/d/SONG.ZRK", "B:SONG.ZRK", {}, {}});
         },
         "written: B:SONG.ZRK"},
    };
    for (const Case& c : cases) {
        ChangeRecord record;
        c.changes(record);
        EXPECT_EQ(record.summary(), c.summary) << c.name;
        // Changes that cancel out must leave the record empty, not merely produce the right words.
        EXPECT_EQ(record.empty(), c.summary == "nothing was written") << c.name;
    }
}

}  // namespace
}  // namespace zrk
