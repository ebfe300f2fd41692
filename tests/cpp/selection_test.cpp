#include <gtest/gtest.h>
#include "combination_selection.hpp"
TEST(Selection, ZeroPicks) { brenmar_tovask::Selection s; EXPECT_TRUE(s.run_selection(3, 0).empty()); }
