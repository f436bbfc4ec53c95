#pragma once

#include "support/KitApp.h"

#include <gtest/gtest.h>

namespace Nivara::Test {

class LookFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KitApp();
    }
};

} // namespace Nivara::Test
