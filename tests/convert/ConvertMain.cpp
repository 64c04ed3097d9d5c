// SPDX-License-Identifier: MIT
#include "ConvertHarness.h"

// Before any test: the PDF writer's application.
static ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new pelmora::testing::QtEnvironment);
