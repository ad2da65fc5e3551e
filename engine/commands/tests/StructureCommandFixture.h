// Commands through method text with a structure open: the engine resource
// manager over a new structure file holding an empty choice-list table, the
// structure's resources (choice lists, the picture library) the commands
// reach.
#pragma once

#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/EngineServices.h"
#include "platform/toolbox/International.h"

class StructureCommandTest : public CommandHarness {
protected:
    struct Resources : ResourceFixture {
        void TestBody() override {}
        using ResourceFixture::SetUp;
        using ResourceFixture::TearDown;
        using ResourceFixture::PathOf;
    } resources;
    int16_t structure = 0;
    void SetUp() override {
        resources.SetUp();
        LoadInternationalTables();
        InitTextServices();
        structure = CreateResourceFileByPath(resources.PathOf("Base.QZB").c_str(), MakeFourCharCode("QZBS"),
                                             MakeFourCharCode("QZ  "));
        ASSERT_GT(structure, 0);
        StructureResourceRef = structure;
        UseResourceFile(structure);
        // The choice-list table a new structure gets: 50 bytes, count and counter 0.
        AddResource(TbxNewHandleClear(50), MakeFourCharCode("LEQZ"), 0);
        UpdateResourceFile(structure);
        CommandHarness::SetUp();
    }
    void TearDown() override {
        CommandHarness::TearDown();
        CloseResourceFile(structure);
        StructureResourceRef = 0;
        ResetEngineServices();
        TbxResetInternationalSettings();
        resources.TearDown();
    }
};
