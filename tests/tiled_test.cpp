#include "read/tiled.h"
#include <gtest/gtest.h>
TEST(Tiled, Stub) {}
