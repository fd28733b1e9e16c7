// fixture.h - the GoogleTest fixture every module test starts from.
//
// It owns a TestHost and checks, after the test body, that the module gave
// back every block it obtained: each test thereby also proves that nothing
// leaks. HostServices over the test host are at hand for unit tests of
// records that take services directly.
#ifndef KORAVEL_TESTHOST_FIXTURE_H
#define KORAVEL_TESTHOST_FIXTURE_H

#include <gtest/gtest.h>

#include "base/services.h"
#include "testhost/testhost.h"

class HostTest : public ::testing::Test {
protected:
    HostTest() { hostCopyServices(&services, host.functions(), host.data(), HOST_SERVICE_SLOTS); }
    void TearDown() override {
        EXPECT_EQ(0u, host.outstanding()) << "module blocks not released";
        EXPECT_EQ(0u, host.releasesOfUnknown) << "releases of blocks the host never gave";
    }
    TestHost host;
    HostServices services;
};

#endif
