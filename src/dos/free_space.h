// The free space of a drive as the companion checks it before every bar of
// a write: measured once while a file is being written, and then kept up to
// date from what the open files are given.
#pragma once

#include <cstdint>

#include "dos/dos_drive.h"
#include "dos/output_file.h"

namespace zrk {

class FreeSpace {
public:
    // Free whole clusters of drive `number` (its capacity setting, less what
    // its files take, or its disk's free space). During a write the companion
    // is the only writer it accounts for.
    DosStatus free_clusters(const DosDrive& drive, int number, OutputFiles& files,
                            std::uint64_t& clusters);
    // Any create, rename, delete or close makes the next check measure
    // afresh, and so does a check while no file is being written.
    void changed() {
        ++generation_;
        ++host_generation_;
    }
    // The opening or the close of one of this process's output files: a drive
    // with a capacity is measured afresh, but what a host disk had free
    // stays known, since what the files take of it is counted from what
    // they are given (OutputFiles::bytes_claimed_by_process), as long as it
    // is far more than that.
    void output_opened_or_closed() { ++generation_; }

private:
    struct Measure {
        bool valid = false;
        int drive = 0;
        std::uint64_t generation = 0;
        std::uint64_t host_generation = 0;
        std::uint64_t used_other_clusters = 0;  // a drive with a capacity: the files not open
        std::uint64_t free_bytes = 0;           // a host drive: free at the measure
        std::uint64_t claimed_at_measure = 0;   // a host drive: claimed by the process then
    };
    Measure last_;
    std::uint64_t generation_ = 0;       // every change
    std::uint64_t host_generation_ = 0;  // the changes a host disk's measure does not follow
};

}  // namespace zrk
