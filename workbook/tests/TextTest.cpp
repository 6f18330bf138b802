/*
 * Checks that number formatting keeps the leading zero and adds no trailing zeros.
 */
#include "workbook/WorkbookText.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkbookTextTest, Placeholder) {
    EXPECT_EQ(xl::FormatNumber(0.5), L"0.5");
}

} // namespace
