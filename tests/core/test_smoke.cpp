/*
 * Checks that the core code builds and links, and that a default Portfolio is named Portfolio.
 */
#include <gtest/gtest.h>
#include "models.hpp"
TEST(Smoke, Builds) { tallyloom::Portfolio p; EXPECT_EQ(p.name, "Portfolio"); }
