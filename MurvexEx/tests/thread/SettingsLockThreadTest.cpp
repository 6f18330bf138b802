/*
 * Holds one empty test, which passes once the program builds and runs.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Compiles) {}
