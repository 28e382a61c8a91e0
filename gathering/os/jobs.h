// How many entries a walk reads at once.
#pragma once

namespace quorvel::os {

// The number set with SetJobs, or `fallback` when none was set.
unsigned JobsOr(unsigned fallback);

// Enough workers to keep the cores the process may use busy on a local disk;
// many more where each call waits for the network, which takes far more
// requests in flight than there are cores.
unsigned DefaultJobs(bool remote);

// The cores the process may run on (one source for each system).
unsigned UsableCores();

// Readies a worker thread of a walk (one source for each system).
void SetUpWorker();

}  // namespace quorvel::os
