// The import and export dialogs over a real data file: the dialogs are
// framework controllers that reach the engine through the host bridge, as
// in the program, and work on the current table, "Orders"; documents take
// their types from their extensions.
#pragma once

#include "engine/services/DocumentDialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/editors/tests/EditorDialogFixture.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/tests/TempFolder.h"

#include <string>
#include <vector>

class ImportExportDialogTest : public EditorDialogTest {
protected:
    void SetUp() override {
        EditorDialogTest::SetUp();
        InitHostBridge(PluginCallback);
        InitGraphics();
        InProcess([] { CurrentProcessRecord()->currentTable = 1; });
        InProcess([] { LoadExtensionTable(); });
    }
    void TearDown() override {
        // The other tests of the program read documents without the table.
        InProcess([] {
            TbxSetFileTypeMap(0);
            DisposeExtensionTable();
        });
        ShutdownGraphics();
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        EditorDialogTest::TearDown();
    }
    static std::vector<uint8_t> P(const std::string& s) {
        std::vector<uint8_t> p(1, uint8_t(s.size()));
        p.insert(p.end(), s.begin(), s.end());
        return p;
    }
    TempFolder folder;
};
