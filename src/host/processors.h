// How many processors this process may run on.
#pragma once

namespace zrk::host {

// The processors this process may run on (taskset, a container's share),
// which is what work spread over threads can use; all of the host's when the
// host does not say, and at least one.
unsigned usable_processors();

}  // namespace zrk::host
