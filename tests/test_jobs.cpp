// The gathering's tests run twice: with the default number of workers, and
// with the one that QUORVEL_TEST_JOBS names (1: the serial walk).
#include "backup_gathering.h"

#include <cstdlib>
#include <string>

namespace {

const bool kJobsChosen = [] {
    if (const char* jobs = std::getenv("QUORVEL_TEST_JOBS"))
        quorvel::SetReadJobs(static_cast<unsigned>(std::stoul(jobs)));
    return true;
}();

}  // namespace
