// A test that needs what a machine may lack (root, FUSE, a mount) skips
// where it is missing, saying why. Under CI=true it fails instead: the CI
// machine is set up to have it all, and a prerequisite lost there must not
// pass as a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quorvel::testing {

inline bool UnderContinuousIntegration()
{
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

}  // namespace quorvel::testing

// In a test's body or SetUp, in place of GTEST_SKIP() << why.
#define QUORVEL_SKIP_OR_FAIL_IN_CI(why)                                   \
    do {                                                                  \
        if (::quorvel::testing::UnderContinuousIntegration())            \
            GTEST_FAIL() << (why) << " (not skipped under CI=true)";      \
        GTEST_SKIP() << (why);                                            \
    } while (false)
