/*
 * Answers from the last measure, corrected by what open files have taken since, or else measures
 * afresh and replaces it. The quick answer needs a file being written on the same drive and an
 * unchanged generation counter; a failed measure leaves nothing to reuse.
 */
#include "dos/free_space.h"

namespace zrk {

DosStatus FreeSpace::free_clusters(const DosDrive& drive, int number, OutputFiles& files,
                                   std::uint64_t& clusters) {
    clusters = 0;
    const DriveConfig& config = drive.settings();
    const bool writing = files.writing_on(number);
    // Far from full, a host disk is measured again only when the files
    // written since (by every thread of the process, each file with room
    // for its last block and its entry) could have used up what was free.
    constexpr std::uint64_t kHostMarginBytes = 16u * 1024 * 1024;
    if (writing && last_.valid && last_.drive == number) {
        if (config.capacity_bytes) {
            if (last_.generation == generation_) {
                const std::uint64_t total = *config.capacity_bytes / kClusterBytes;
                // Only the open files' share is asked for anew: of 100 clusters, 60 used by other
                // files and 5 by open ones leave 35.
                const std::uint64_t used = last_.used_other_clusters + files.clusters_on(number);
                clusters = total > used ? total - used : 0;
                return DosStatus::kOk;
            }
        } else if (last_.host_generation == host_generation_) {
            const std::uint64_t consumed =
                files.bytes_claimed_by_process() - last_.claimed_at_measure;
            // With 100 MiB free at the measure, 10 MiB claimed since gives 90 MiB; from 84 MiB on,
            // the disk is measured again.
            if (last_.free_bytes > consumed + kHostMarginBytes) {
                clusters = (last_.free_bytes - consumed) / kClusterBytes;
                return DosStatus::kOk;
            }
        }
    }
    last_.valid = false;
    if (!drive.ready()) return DosStatus::kNotReady;
    if (config.capacity_bytes) {
        files.drain_all();
        const std::uint64_t total = *config.capacity_bytes / kClusterBytes;
        const std::uint64_t used = drive.used_clusters();
        clusters = total > used ? total - used : 0;
        const std::uint64_t open_clusters = files.clusters_on(number);
        // The open files' clusters are left out because the quick answer adds their current count,
        // which would otherwise be counted twice. `writing` becomes the valid flag, so a measure
        // made while nothing is written is not reused.
        last_ = {writing,
                 number,
                 generation_,
                 host_generation_,
                 used > open_clusters ? used - open_clusters : 0,
                 0,
                 0};
        return DosStatus::kOk;
    }
    std::uint64_t free_bytes = 0;
    if (const DosStatus status = drive.free_bytes(free_bytes); status != DosStatus::kOk)
        return status;
    clusters = free_bytes / kClusterBytes;
    last_ = {writing,
             number,
             generation_,
             host_generation_,
             0,
             free_bytes,
             files.bytes_claimed_by_process()};
    return DosStatus::kOk;
}

}  // namespace zrk
