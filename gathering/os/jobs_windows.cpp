/*
 * Takes the core count from the standard library, 0 where unknown; workers need no setup.
 */
#include "jobs.h"

#include <thread>

namespace quorvel::os {

unsigned UsableCores() { return std::thread::hardware_concurrency(); }

void SetUpWorker() {}

}  // namespace quorvel::os
