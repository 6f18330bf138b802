#include <gtest/gtest.h>
TEST(LibraryHostTest, Placeholder) {}
