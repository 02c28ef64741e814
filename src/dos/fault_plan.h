// Faults for tests: the Nth file operation (counted over create, write,
// flush, close, rename and delete) fails with an I/O error and changes
// nothing on the disk. A call refused before it reaches the disk (a bad name,
// a read-only or unready drive, a missing file) is not counted.
#pragma once

namespace zrk {

struct FaultPlan {
    long fail_at_operation = 0;  // 0: never
    long operations_seen = 0;

    // Counts one file operation; true when this is the one that must fail.
    bool fault_now() {
        ++operations_seen;
        return fail_at_operation > 0 && operations_seen == fail_at_operation;
    }
};

}  // namespace zrk
