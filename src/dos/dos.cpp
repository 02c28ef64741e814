#include "dos/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "dos/host_drive.h"
#include "host/backup_journal.h"
#include "host/host_files.h"
#include "host/shown_name.h"

namespace zrk {

Dos::Dos(DriveMap drives, std::string cwd)
    : cwd_(std::move(cwd)), output_files_(faults_, changes_, [this] { output_changed(); }) {
    while (cwd_.size() > 1 && cwd_.back() == '/') cwd_.pop_back();
    for (int drive = 0; drive < kDriveCount; ++drive) {
        if (DriveConfig* config = drives.find(drive))
            drives_[static_cast<std::size_t>(drive)] =
                std::make_unique<HostDrive>(std::move(*config));
    }
    current_drive_ = std::make_unique<HostDrive>(DriveConfig{cwd_, false, std::nullopt});
}

DosStatus Dos::parse(std::string_view dos_name, bool allow_wildcards, DosPath& out) const {
    return parse_dos_name(dos_name, allow_wildcards, out);
}

// ---------------------------------------------------------------------------
// Drives

DosDrive* Dos::drive_at(int drive) const {
    if (drive == kCurrentDrive) return current_drive_.get();
    if (drive < 0 || drive >= kDriveCount) return nullptr;
    return drives_[static_cast<std::size_t>(drive)].get();
}

const DriveConfig* Dos::drive_config(int drive) const {
    const DosDrive* found = drive_at(drive);
    return found == nullptr ? nullptr : &found->settings();
}

bool Dos::drive_ready(int drive) const {
    const DosDrive* found = drive_at(drive);
    return found != nullptr && found->ready();
}

void Dos::note_refusal(int drive, DriveRefusal::Reason reason) const {
    // A letter past P: is no drive the map could set.
    if (drive >= kDriveCount) reason = DriveRefusal::Reason::kNoSuchDrive;
    const unsigned long serial = last_refusal_ ? last_refusal_->serial + 1 : 1;
    last_refusal_ = DriveRefusal{drive, reason, serial};
}

void Dos::note_drive_not_ready(int drive) {
    if (drive < 0) return;
    note_refusal(drive, drive < kDriveCount && drive_at(drive) != nullptr
                            ? DriveRefusal::Reason::kFolderMissing
                            : DriveRefusal::Reason::kNotMapped);
}

std::uint8_t Dos::device_code(int drive) const {
    if (drive < 0 || drive >= kDriveCount || drive_at(drive) == nullptr) return 0;
    return static_cast<std::uint8_t>(0x80 + drive);
}

int Dos::drive_for_device_code(std::uint8_t code) const {
    if (code < 0x80 || code >= 0x80 + kDriveCount) return -2;
    const int drive = code - 0x80;
    return drive_at(drive) != nullptr ? drive : -2;
}

std::vector<std::string> Dos::drive_dirs() const {
    std::vector<std::string> dirs;
    for (const auto& drive : drives_) {
        if (drive != nullptr) dirs.push_back(drive->settings().host_dir);
    }
    return dirs;
}

DosStatus Dos::drive_of(const DosPath& path, DosDrive*& drive) const {
    drive = drive_at(path.drive);
    if (drive == nullptr || !drive->ready()) {
        if (path.drive != kCurrentDrive) {
            note_refusal(path.drive, drive == nullptr ? DriveRefusal::Reason::kNotMapped
                                                      : DriveRefusal::Reason::kFolderMissing);
        }
        return DosStatus::kNotReady;
    }
    return DosStatus::kOk;
}

DosStatus Dos::locate_dir(const DosPath& path, DosDrive*& drive, std::string& dir) const {
    if (const DosStatus status = drive_of(path, drive); status != DosStatus::kOk) return status;
    return drive->find_dir(path.dirs, dir);
}

DosStatus Dos::locate_file(std::string_view dos_name, Access access, Located& out) const {
    if (access == Access::kWrite) changed();
    if (parse(dos_name, false, out.path) != DosStatus::kOk || out.path.name.empty())
        return DosStatus::kBadFileName;
    if (const DosStatus status = drive_of(out.path, out.drive); status != DosStatus::kOk)
        return status;
    if (access == Access::kWrite && out.drive->settings().read_only) {
        if (out.path.drive != kCurrentDrive)
            note_refusal(out.path.drive, DriveRefusal::Reason::kReadOnly);
        return DosStatus::kWriteProtected;
    }
    if (const DosStatus status = out.drive->find_dir(out.path.dirs, out.dir);
        status != DosStatus::kOk)
        return status;
    out.found = out.drive->find_entry(out.dir, out.path.name, out.entry);
    return DosStatus::kOk;
}

DosStatus Dos::locate_existing_file(std::string_view dos_name, Access access, Located& out) const {
    if (const DosStatus status = locate_file(dos_name, access, out); status != DosStatus::kOk)
        return status;
    // Directories are not files: a directory of the name is no file found.
    return out.found && !out.entry.is_dir ? DosStatus::kOk : DosStatus::kFileNotFound;
}

DosStatus Dos::parse_pair(std::string_view from, std::string_view to, DosPath& from_path,
                          DosPath& to_path) const {
    if (parse(from, false, from_path) != DosStatus::kOk || from_path.name.empty() ||
        parse(to, false, to_path) != DosStatus::kOk || to_path.name.empty()) {
        return DosStatus::kBadFileName;
    }
    if (to_path.drive == kCurrentDrive) to_path.drive = from_path.drive;
    return DosStatus::kOk;
}

DosStatus Dos::free_clusters(int drive, std::uint64_t& clusters) const {
    clusters = 0;
    const DosDrive* found = drive_at(drive);
    if (found == nullptr) return DosStatus::kNotReady;
    return free_space_.free_clusters(*found, drive, output_files_, clusters);
}

// ---------------------------------------------------------------------------
// Directory search

DosStatus Dos::list(std::string_view pattern, std::vector<DirEntry>& out,
                    std::string* dir_label) const {
    out.clear();
    DosPath path;
    if (parse(pattern, true, path) != DosStatus::kOk) return DosStatus::kBadFileName;
    // A name that ends at a directory lists all of it.
    const std::string name_pattern = path.name.empty() ? "*.*" : path.name;
    if (dir_label != nullptr) {
        std::string label = drive_prefix(path.drive) + "\\";
        for (const std::string& dir : path.dirs) label += dir + "\\";
        *dir_label = label + name_pattern;
    }
    DosDrive* drive = nullptr;
    std::string dir;
    if (const DosStatus status = locate_dir(path, drive, dir); status != DosStatus::kOk)
        return status;
    out = drive->find_all(dir, name_pattern);
    return DosStatus::kOk;
}

int Dos::find_first(std::string_view pattern) const {
    DosPath path;
    if (parse(pattern, true, path) != DosStatus::kOk) return 3;
    DosDrive* drive = nullptr;
    std::string dir;
    const DosStatus status = locate_dir(path, drive, dir);
    // A name that ends at a directory holds no file name to look for.
    if (path.name.empty()) {
        if (status == DosStatus::kNotReady) return 21;
        return status == DosStatus::kOk ? 18 : 2;
    }
    switch (status) {
        case DosStatus::kOk:
            break;
        case DosStatus::kNotReady:
            return 21;
        case DosStatus::kPathNotFound:
            return 2;
        default:
            return 3;
    }
    // The first match answers: the directory is not listed in full.
    return drive->find_first(dir, path.name) ? 0 : 18;
}

// ---------------------------------------------------------------------------
// Files

DosStatus Dos::read_file(std::string_view dos_name, std::vector<std::uint8_t>& out,
                         std::uint64_t max_bytes, bool prefix_only) const {
    Located file;
    if (const DosStatus status = locate_existing_file(dos_name, Access::kRead, file);
        status != DosStatus::kOk)
        return status;
    return file.drive->read(file.entry.path, max_bytes, prefix_only, out);
}

bool Dos::is_running_file(const std::string& host_path) const {
    struct stat target {};
    const bool target_exists = ::stat(host_path.c_str(), &target) == 0;
    const std::string normal = std::filesystem::path(host_path).lexically_normal().string();
    for (const std::string& running : running_files_) {
        // The same file under another spelling (a link, another drive on
        // the same directory) is the same file.
        struct stat st {};
        if (target_exists && ::stat(running.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            return true;
        }
        // A running file that does not exist yet (a memory file the run
        // will write) is known by its path.
        if (std::filesystem::path(running).lexically_normal().string() == normal) return true;
    }
    return false;
}

DosStatus Dos::replace_refusal(std::string_view dos_name) const {
    Located file;
    if (locate_file(dos_name, Access::kRead, file) != DosStatus::kOk) return DosStatus::kOk;
    if (file.found && !file.entry.is_dir && file.entry.read_only) return DosStatus::kWriteProtected;
    if (is_running_file(file.found ? file.entry.path
                                   : file.drive->path_in(file.dir, file.path.name)))
        return DosStatus::kWriteProtected;
    return DosStatus::kOk;
}

bool Dos::exists(std::string_view dos_name) const {
    std::string host;
    return host_path(dos_name, host, true) == DosStatus::kOk;
}

DosStatus Dos::host_path(std::string_view dos_name, std::string& out, bool must_exist) const {
    Located file;
    if (const DosStatus status = locate_file(dos_name, Access::kRead, file);
        status != DosStatus::kOk)
        return status;
    if (file.found) {
        out = file.entry.path;
        return DosStatus::kOk;
    }
    if (must_exist) return DosStatus::kFileNotFound;
    out = file.drive->path_in(file.dir, file.path.name);
    return DosStatus::kOk;
}

DosStatus Dos::open_output(std::string_view dos_name, std::unique_ptr<DosOutputFile>& out,
                           bool atomic_replace) {
    out.reset();
    Located file;
    if (const DosStatus status = locate_file(dos_name, Access::kWrite, file);
        status != DosStatus::kOk)
        return status;
    DosDrive& drive = *file.drive;
    const bool exists_now = file.found;
    const DriveEntry& existing = file.entry;
    if (exists_now && existing.is_dir) return DosStatus::kFileExists;
    const std::string target =
        exists_now ? existing.path
                   : drive.path_in(file.dir, new_host_name(drive, file.dir, file.path.name));
    // A host entry DOS cannot see (a FIFO, a device, a link to nothing or to
    // a place off the drive) may hold the upper-case name; it is never
    // written through or replaced, and the name is protected against writing.
    if (!exists_now && drive.occupied(target)) return DosStatus::kWriteProtected;
    // A read-only file is not written over in place, whoever runs the
    // program.
    if (exists_now && !atomic_replace && existing.read_only) return DosStatus::kWriteProtected;

    if (fault_now()) return DosStatus::kIoError;
    OutputFileSettings settings;
    settings.drive = file.path.drive;
    settings.dos_name = dos_label(file.path);
    std::unique_ptr<DriveFile> opened;
    if (atomic_replace) {
        const DosStatus status = drive.create_replacement(target, opened);
        if (status != DosStatus::kOk) return status;
    } else {
        // A file written where this run moved the old one aside takes the
        // old file's mode, as a replacement does.
        const std::string& mode_from =
            !exists_now && file.dir + '\n' + file.path.name == aside_target_ ? aside_backup_
                                                                             : std::string();
        if (const DosStatus status = drive.create(target, exists_now, opened, mode_from);
            status != DosStatus::kOk)
            return status;
        // From here on the file stands on the disk, whole only once closed.
        changes_.note({DiskChange::Kind::kPartlyWritten, target, settings.dos_name, {}, {}});
    }
    if (const DriveConfig& config = drive.settings(); config.capacity_bytes) {
        // Taken after the file was created (or truncated), so the clusters
        // counted are those of every other file, and in atomic mode those of
        // the old file too, which stays until the new one is complete.
        settings.capacity_clusters = *config.capacity_bytes / kClusterBytes;
        settings.other_used_clusters = drive.used_clusters();
    }
    out = output_files_.open(std::move(opened), std::move(settings));
    return DosStatus::kOk;
}

DosStatus Dos::open_host_output(std::unique_ptr<DriveFile> file,
                                std::unique_ptr<DosOutputFile>& out) {
    output_changed();
    out.reset();
    if (fault_now()) return DosStatus::kIoError;
    OutputFileSettings settings;
    settings.sync_on_close = false;
    out = output_files_.open(std::move(file), std::move(settings));
    return DosStatus::kOk;
}

DosStatus Dos::replace_together(const std::vector<std::pair<std::string, std::string>>& files) {
    // A set replaced earlier in this run is finished first.
    if (set_journal_waits_) finish_writes();
    std::vector<ReplacementMove> moves;
    std::vector<std::string> labels;
    const auto drop_temps = [&moves] {
        for (const ReplacementMove& move : moves) ::unlink(move.temp_path.c_str());
    };
    for (const auto& [name, bytes] : files) {
        std::unique_ptr<DosOutputFile> file;
        DosStatus status = open_output(name, file, true);
        if (status == DosStatus::kOk) {
            file->defer_commit_ = true;
            status = file->write(bytes);
            if (status == DosStatus::kOk) status = file->close(false);
        }
        if (status != DosStatus::kOk) {
            drop_temps();
            return status;
        }
        const std::string target = file->file_->path();
        const std::string temp = file->file_->release_replacement();
        // Only plain names of the current directory go into the journal.
        if (host::dirname_of(target) != cwd_) {
            ::unlink(temp.c_str());
            drop_temps();
            return DosStatus::kBadFileName;
        }
        moves.push_back({temp, target});
        labels.push_back(file->settings_.dos_name);
    }
    // What this run changed in other folders goes to the disk before the
    // journal does; the journal's own flush takes the current directory's.
    flush_folders(cwd_);
    if (fault_now() || !write_replace_journal(cwd_, moves)) {
        drop_temps();
        return DosStatus::kIoError;
    }
    std::erase(unflushed_folders_, cwd_);
    // From here on the new set is complete on the disk: a rename that fails
    // is finished by the recovery of the next start.
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (fault_now() || ::rename(moves[i].temp_path.c_str(), moves[i].target_path.c_str()) != 0)
            return DosStatus::kIoError;
        changes_.note({DiskChange::Kind::kWritten, moves[i].target_path, labels[i], {}, {}});
    }
    // The renames go to the disk in one flush of the folder with whatever
    // else the run still changes there (the memory file), in
    // finish_writes(), and only then does the journal go.
    note_unflushed_folder(cwd_);
    set_journal_waits_ = true;
    return DosStatus::kOk;
}

void Dos::note_unflushed_folder(const std::string& dir) {
    if (std::find(unflushed_folders_.begin(), unflushed_folders_.end(), dir) ==
        unflushed_folders_.end()) {
        unflushed_folders_.push_back(dir);
    }
}

void Dos::flush_folders(const std::string& except) {
    std::vector<std::string> kept;
    for (const std::string& dir : unflushed_folders_) {
        if (dir == except) {
            kept.push_back(dir);
        } else {
            host::fsync_directory(dir);
        }
    }
    unflushed_folders_ = std::move(kept);
}

void Dos::finish_writes() {
    flush_folders();
    if (set_journal_waits_) drop_replace_journal(cwd_);
    set_journal_waits_ = false;
}

void Dos::recover_replacements(const std::string& atomic_file) {
    // What the recovery changed is this run's doing as much as a write is.
    const BackupRecovery recovered = recover_backup_journal(cwd_, drive_dirs());
    const std::string target_name = host::shown_name(host::basename_of(recovered.target));
    const std::string backup_name = host::shown_name(host::basename_of(recovered.backup));
    if (recovered.kind == BackupRecovery::Kind::kPutBack) {
        changes_.note({DiskChange::Kind::kPutBack, recovered.target, target_name, backup_name,
                       recovered.backup});
    } else if (recovered.kind == BackupRecovery::Kind::kBackupRemoved) {
        changes_.note_deleted(recovered.backup, backup_name);
    }
    recover_replace_journal(cwd_, atomic_file);
}

DosStatus Dos::rename(std::string_view from, std::string_view to) {
    changed();
    DosPath from_path;
    DosPath to_path;
    if (const DosStatus status = parse_pair(from, to, from_path, to_path); status != DosStatus::kOk)
        return status;
    DosDrive* from_drive = nullptr;
    DosDrive* to_drive = nullptr;
    if (const DosStatus status = drive_of(from_path, from_drive); status != DosStatus::kOk)
        return status;
    if (const DosStatus status = drive_of(to_path, to_drive); status != DosStatus::kOk)
        return status;
    // A rename never moves a file to another disk.
    if (from_drive->settings().host_dir != to_drive->settings().host_dir)
        return DosStatus::kBadFileName;
    if (from_drive->settings().read_only || to_drive->settings().read_only)
        return DosStatus::kWriteProtected;

    std::string from_dir;
    std::string to_dir;
    if (const DosStatus status = from_drive->find_dir(from_path.dirs, from_dir);
        status != DosStatus::kOk) {
        return status;
    }
    DriveEntry source;
    // Only files are renamed: a directory that happens to carry a file's name
    // is never moved aside as if it were a backup.
    if (!from_drive->find_entry(from_dir, from_path.name, source) || source.is_dir)
        return DosStatus::kFileNotFound;
    if (const DosStatus status = to_drive->find_dir(to_path.dirs, to_dir); status != DosStatus::kOk)
        return status;
    DriveEntry taken;
    const std::string target =
        to_drive->path_in(to_dir, new_host_name(*to_drive, to_dir, to_path.name));
    if (to_drive->find_entry(to_dir, to_path.name, taken) || to_drive->occupied(target))
        return DosStatus::kFileExists;
    if (fault_now()) return DosStatus::kIoError;

    const DosStatus status = from_drive->rename(source.path, target);
    if (status == DosStatus::kOk) {
        note_vacated(*from_drive, from_dir, from_path.name, source.host_name);
        changes_.note_move(source.path, dos_label(from_path), target, dos_label(to_path));
    }
    return status;
}

DosStatus Dos::move_aside(std::string_view dos_name, std::string_view backup) {
    std::string target;
    std::string backup_path;
    if (const DosStatus status = host_path(dos_name, target, true); status != DosStatus::kOk)
        return status;
    if (const DosStatus status = host_path(backup, backup_path, false); status != DosStatus::kOk)
        return status;
    BackupJournal journal;
    if (int stat_errno = 0; !BackupJournal::of_file(target, backup_path, journal, stat_errno))
        return stat_errno != 0 ? status_of_errno(stat_errno) : DosStatus::kBadFileName;
    // A name already taken, by a file DOS sees or by anything else, is
    // refused before anything is noted.
    if (current_drive_->occupied(backup_path) || exists(backup)) return DosStatus::kFileExists;
    if (fault_now() || !write_backup_journal(cwd_, journal)) return DosStatus::kIoError;
    const DosStatus status = rename(dos_name, backup);
    if (status != DosStatus::kOk) {
        remove_backup_journal(cwd_);
        return status;
    }
    // Known by its folder and DOS name, as open_output finds it; the backup
    // by the host path the rename gave it.
    Located moved;
    if (locate_file(dos_name, Access::kRead, moved) == DosStatus::kOk &&
        host_path(backup, aside_backup_, true) == DosStatus::kOk) {
        aside_target_ = moved.dir + '\n' + moved.path.name;
    }
    return status;
}

DosStatus Dos::drop_backup(std::string_view backup) {
    aside_target_.clear();
    aside_backup_.clear();
    BackupJournal journal;
    const bool journalled = read_backup_journal(cwd_, journal);
    std::string backup_path;
    if (!journalled && host_path(backup, backup_path, true) != DosStatus::kOk) backup_path.clear();
    const std::string file_dir = host::dirname_of(journalled ? journal.target : backup_path);
    // The new file's name is on the disk before the backup's removal can
    // be (its bytes went there when it was closed): until then a crash of
    // the host leaves the backup and its journal, and the next start puts
    // the old file back.
    if (journalled || !backup_path.empty()) host::fsync_directory(file_dir);
    bool noted = false;
    if (journalled) {
        // Should the delete be cut short, the next start keeps the new
        // file and deletes the backup. When this note cannot be written,
        // the next start puts the old file back instead, or, should the
        // journal no longer read, leaves both: safe either way. A kill never
        // tears it, and it need not outlast a crash of the host, which at
        // worst puts the old file back as well.
        noted = !fault_now() && note_backup_complete(cwd_, journal);
    }
    const DosStatus status = remove(backup);
    if (status == DosStatus::kOk) {
        // Both removals go to the disk with the next flush of their
        // folders, at the latest in finish_writes().
        remove_backup_journal(cwd_, host::Durability::kFolderLater);
        note_unflushed_folder(cwd_);
        note_unflushed_folder(file_dir);
    } else if (noted) {
        // The backup stays, and the user is told: the note that the new
        // file is complete must then outlast the host too.
        write_backup_journal(cwd_, journal);
    }
    return status;
}

DosStatus Dos::put_back(std::string_view backup, std::string_view dos_name) {
    changed();
    DosPath from_path;
    DosPath to_path;
    if (const DosStatus status = parse_pair(backup, dos_name, from_path, to_path);
        status != DosStatus::kOk)
        return status;
    DosDrive* drive = nullptr;
    std::string dir;
    if (const DosStatus status = locate_dir(from_path, drive, dir); status != DosStatus::kOk)
        return status;
    if (drive->settings().read_only) {
        if (from_path.drive != kCurrentDrive)
            note_refusal(from_path.drive, DriveRefusal::Reason::kReadOnly);
        return DosStatus::kWriteProtected;
    }
    std::string to_dir;
    DosDrive* to_drive = nullptr;
    if (const DosStatus status = locate_dir(to_path, to_drive, to_dir); status != DosStatus::kOk)
        return status;
    if (to_dir != dir) return DosStatus::kBadFileName;
    DriveEntry source;
    if (!drive->find_entry(dir, from_path.name, source) || source.is_dir)
        return DosStatus::kFileNotFound;
    DriveEntry taken;
    const bool target_exists = drive->find_entry(dir, to_path.name, taken);
    if (target_exists && taken.is_dir) return DosStatus::kFileExists;
    const std::string target =
        target_exists ? taken.path : drive->path_in(dir, new_host_name(*drive, dir, to_path.name));
    if (fault_now()) return DosStatus::kIoError;
    // One rename replaces the partial file: there is no moment at which
    // neither the old file nor the partial one has the name.
    if (const DosStatus status = drive->replace(source.path, target); status != DosStatus::kOk)
        return status;
    changes_.forget(target);
    changes_.note_move(source.path, dos_label(from_path), target, dos_label(to_path));
    remove_backup_journal(cwd_);
    return DosStatus::kOk;
}

DosStatus Dos::remove(std::string_view dos_name) {
    Located file;
    if (const DosStatus status = locate_existing_file(dos_name, Access::kWrite, file);
        status != DosStatus::kOk)
        return status;
    if (fault_now()) return DosStatus::kIoError;
    if (const DosStatus status = file.drive->remove(file.entry.path); status != DosStatus::kOk)
        return status;
    changes_.note_deleted(file.entry.path, dos_label(file.path));
    return DosStatus::kOk;
}

void Dos::note_incomplete(std::string_view dos_name) {
    std::string host;
    if (host_path(dos_name, host, true) != DosStatus::kOk) return;
    changes_.note_incomplete(host);
}

DosStatus Dos::probe_write(std::string_view probe_name) {
    Located file;
    if (const DosStatus status = locate_file(probe_name, Access::kWrite, file);
        status != DosStatus::kOk)
        return status;
    DosDrive& drive = *file.drive;
    if (file.found) {
        // A probe file left from before: the disk accepts writing when the
        // file can be opened for it. It is left where it is.
        if (file.entry.is_dir) return DosStatus::kWriteProtected;
        if (fault_now()) return DosStatus::kIoError;
        return drive.writable(file.entry.path) ? DosStatus::kOk : DosStatus::kWriteProtected;
    }
    const std::string probe = drive.path_in(file.dir, file.path.name);
    if (fault_now()) return DosStatus::kIoError;
    std::unique_ptr<DriveFile> opened;
    if (drive.create(probe, false, opened) != DosStatus::kOk) return DosStatus::kWriteProtected;
    opened->finish(false);
    const bool fault = fault_now();
    if (fault || drive.remove(probe) != DosStatus::kOk) {
        // The probe file stays, and the run says so if it ends early.
        changes_.note({DiskChange::Kind::kWritten, probe, dos_label(file.path), {}, {}});
        return fault ? DosStatus::kIoError : DosStatus::kWriteProtected;
    }
    return DosStatus::kOk;
}

void Dos::note_vacated(const DosDrive& drive, const std::string& dir, const std::string& dos_name,
                       const std::string& host_name) {
    if (host_name != dos_name) vacated_[drive.path_in(dir, dos_name)] = host_name;
}

std::string Dos::new_host_name(const DosDrive& drive, const std::string& dir,
                               const std::string& dos_name) const {
    const auto it = vacated_.find(drive.path_in(dir, dos_name));
    if (it != vacated_.end() && !drive.occupied(drive.path_in(dir, it->second))) return it->second;
    return dos_name;
}

void Dos::changed() const {
    free_space_.changed();
    HostDrive::forget_names();
}

void Dos::output_changed() const {
    free_space_.output_opened_or_closed();
    HostDrive::forget_names();
}

}  // namespace zrk
