// Base fixture of tests that run against the fake platform: a clean fake
// before each test, and no misuse of the platform noticed by its end.
// Fixtures that hold devices release them in their own TearDown before
// calling this one, so that the release is checked too.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

class FakePlatformTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override {
        EXPECT_THAT(fake::Violations(), ::testing::IsEmpty());
        EXPECT_EQ(fake::LocksHeld(), 0) << "a library call returned with a lock held";
    }
};
