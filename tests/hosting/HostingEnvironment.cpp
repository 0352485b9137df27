// Starts JUCE once on the test thread before any hosting test, so that thread is the message
// thread for the hosted plug-ins and the Host's timer alike.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct JuceEnvironment : ::testing::Environment
{
    void SetUp() override { osvtest::initialiseJuce(); }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
