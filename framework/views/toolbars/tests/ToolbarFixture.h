// The fixture of the toolbar and dock host tests: a resource file in a
// temporary folder, a 400 × 300 window whose owner answers commands 1 to 12
// and records the toolbars-changed notices, and flat buttons 1 to 7
// described in the file (1 to 4: 24 × 20; 5: 24 × 10; 6: 24 × 24; 7: 40 × 30).
#pragma once

#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/toolbars/tests/ToolbarResources.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <vector>

// Each test runs between SetUp and TearDown, sharing one resource file, one window, one prepared
// port and one command host placed in that window. A test stores descriptions through Add and then
// builds bars on the host, which read them back from the file. The host notes code -970 on its way
// to the normal handling, so recording changes no result.
class RecordingHost : public CommandHost {
public:
    using CommandHost::CommandHost;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code == -970) notices.push_back(code);
        return CommandHost::HandleMessage(sender, code, argument);
    }
    std::vector<int32_t> notices;
};

class ToolbarFixture : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        file = new ToolboxResourceFile((folder / "Toolbars.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        window = OpenWindow(400, 300);
        commands = new RecordingHost(window);
        for (int32_t id = 1; id <= 12; ++id) commands->Add(id, "Command");
        port = window->PreparePort();
        ASSERT_NE(port, nullptr);
        constexpr ResType button = MakeFourCharCode("XBUT");
        // The resource id doubles as the command id, so button 3 carries command 3.
        for (int16_t id = 1; id <= 4; ++id) Add(button, id, toolbar_resources::Description(id, 24, 20));
        Add(button, 5, toolbar_resources::Description(5, 24, 10));
        Add(button, 6, toolbar_resources::Description(6, 24, 24));
        Add(button, 7, toolbar_resources::Description(7, 40, 30));
    }
    void TearDown() override {
        window->ReleasePort();
        // Pointer positions and button states set by one test must not reach the next.
        EventQueueReset();
        // The file goes before its folder, a member that lives until the fixture object is
        // destroyed.
        delete file;
        TbxResetResources();
        ViewFixture::TearDown();
    }
    void Add(ResType type, int16_t id, const std::vector<uint8_t>& data) {
        // Removing first lets a test store the same id repeatedly with new bytes.
        file->RemoveResourceById(type, id);
        // A failed assertion leaves only Add; the caller carries on.
        ASSERT_EQ(file->AddResource(type, id, nullptr, data.data(), int32_t(data.size())), id);
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
    WindowView* window = nullptr;
    RecordingHost* commands = nullptr;
    GraphicsPort* port = nullptr;
};
