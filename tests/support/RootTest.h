#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standins/Sandbox.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/Waiting.h"

/// Gives a test a root of its own and collects what the code linked into the test logs.
class RootTest : public testing::Test {
protected:
  ~RootTest() override { os::Clock::setSpeed(1); }

  standins::Sandbox sandbox;
  CapturedLog log;
};
