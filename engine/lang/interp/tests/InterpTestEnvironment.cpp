// Every interpreter test runs with the collation tables loaded, as the
// engine loads them at start-up, so texts compare in the engine's order.
#include "engine/services/InternationalTables.h"

#include <gtest/gtest.h>

namespace {

class InterpEnvironment : public ::testing::Environment {
public:
    void SetUp() override { LoadInternationalTables(); }
};

[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new InterpEnvironment);

} // namespace
