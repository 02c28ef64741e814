/*
 * Keeps a list of what a run did to files, at most one record per host path as long as changes
 * come in through note(), and turns it into one line of text. Dos reports each write, rename and
 * delete here once it has happened. Later steps edit, replace or cancel earlier records, so the
 * summary tells the net result and not the history.
 */
#include "dos/change_record.h"

#include <algorithm>

namespace zrk {

void ChangeRecord::note(DiskChange change) {
    forget(change.host_path);
    changes_.push_back(std::move(change));
}

// The pointer goes into the vector, so it holds only until the next note() or forget().
DiskChange* ChangeRecord::at(const std::string& host_path) {
    const auto it =
        std::find_if(changes_.begin(), changes_.end(),
                     [&host_path](const DiskChange& c) { return c.host_path == host_path; });
    return it == changes_.end() ? nullptr : &*it;
}

void ChangeRecord::forget(const std::string& host_path) {
    std::erase_if(changes_, [&host_path](const DiskChange& c) { return c.host_path == host_path; });
}

void ChangeRecord::note_move(const std::string& from_host, const std::string& from_dos,
                             const std::string& to_host, const std::string& to_dos) {
    DiskChange* change = at(from_host);
    if (change == nullptr) {
        // No record means the file was there before the run touched it, so its old name is kept.
        note({DiskChange::Kind::kMovedAside, to_host, to_dos, from_dos, from_host});
        return;
    }
    if (change->kind == DiskChange::Kind::kMovedAside && change->old_host_path == to_host) {
        // Back under its own name: as if it had never moved.
        forget(from_host);
        return;
    }
    // Kind and old names stay: A moved to B, then to C, reads "C holds the old A". A record
    // already under to_host is not dropped here, so Dos::put_back forgets its target first.
    change->host_path = to_host;
    change->dos_name = to_dos;
}

void ChangeRecord::note_incomplete(const std::string& host_path) {
    if (DiskChange* change = at(host_path);
        change != nullptr && change->kind == DiskChange::Kind::kWritten) {
        change->kind = DiskChange::Kind::kPartlyWritten;
    }
}

void ChangeRecord::note_deleted(const std::string& host_path, const std::string& dos_name) {
    // After A is moved to B and a new A written, deleting B leaves just the record of A.
    if (at(host_path) != nullptr) {
        forget(host_path);
    } else {
        note({DiskChange::Kind::kDeleted, host_path, dos_name, {}, {}});
    }
}

std::string ChangeRecord::summary() const {
    if (changes_.empty()) return "nothing was written";
    std::vector<std::string> parts;
    const auto names_of = [this](DiskChange::Kind kind) {
        std::string names;
        for (const DiskChange& c : changes_) {
            if (c.kind != kind) continue;
            if (!names.empty()) names += ", ";
            names += c.dos_name;
        }
        return names;
    };
    if (const std::string names = names_of(DiskChange::Kind::kWritten); !names.empty())
        parts.push_back("written: " + names);
    if (const std::string names = names_of(DiskChange::Kind::kPartlyWritten); !names.empty())
        parts.push_back("partly written: " + names);
    for (const DiskChange& c : changes_) {
        if (c.kind == DiskChange::Kind::kMovedAside)
            parts.push_back(c.dos_name + " holds the old " + c.old_dos_name);
    }
    for (const DiskChange& c : changes_) {
        if (c.kind == DiskChange::Kind::kPutBack)
            parts.push_back(c.dos_name + " put back from " + c.old_dos_name);
    }
    if (const std::string names = names_of(DiskChange::Kind::kDeleted); !names.empty())
        parts.push_back("deleted: " + names);
    std::string out;
    // Two parts give "written: A; B holds the old A".
    for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
    return out;
}

}  // namespace zrk
