// Every foundation test runs with the heap, the handle manager and the system
// environment made as framework start-up makes them, and destroyed at the end.
#include "framework/foundation/tests/FoundationTestEnvironment.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"

#include <gtest/gtest.h>

void MakeFoundationAsAtStartup() {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
}

namespace {

class FoundationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MakeFoundationAsAtStartup(); }
    void TearDown() override { ResetFoundationGlobals(); }
};

[[maybe_unused]] auto* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new FoundationEnvironment);

} // namespace
