// Every foundation test runs with the heap and the handle manager made as
// framework start-up makes them, and destroyed at the end.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"

#include <gtest/gtest.h>

namespace {

class FoundationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    }
    void TearDown() override { ResetFoundationGlobals(); }
};

[[maybe_unused]] auto* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoundationEnvironment);

} // namespace
