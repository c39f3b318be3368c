/*
 * Passes once the harness header compiles and the test program runs.
 */
#include <gtest/gtest.h>
#include "Harness.h"
TEST(Smoke, Builds) { SUCCEED(); }
