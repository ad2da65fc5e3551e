// The standard alert and confirmation asked through the entry reach the
// shell's alerts, which the dialog responder answers; the editors the entry
// opens and the data file services it offers.
#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/db/DataFile.h"
#include "platform/toolbox/Memory.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class Answering final : public win32::DialogResponder {
public:
    explicit Answering(std::string answer) : answer_(std::move(answer)) { win32::SetDialogResponder(this); }
    ~Answering() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->texts["mess0"]);
        return answer_;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::vector<std::string> shown;

private:
    std::string answer_;
};

EngineCallbackBlock MessageBlock(const uint8_t* message) {
    EngineCallbackBlock block;
    std::memset(&block, 0, sizeof block);
    block.long1.SetPointer(message);
    block.long2.Set(7);
    return block;
}

TEST(AlertSelectors, AlertsAndConfirmationsReachTheResponder) {
    static const uint8_t message[] = "\x0bSave first?";
    {
        Answering responder("bOK");
        EngineCallbackBlock block = MessageBlock(message);
        PluginCallback(-250, &block);
        EXPECT_EQ(block.result, 0);
        EXPECT_EQ(block.long2.Get(), 1);
        block = MessageBlock(message);
        PluginCallback(249, &block);
        EXPECT_EQ(block.result, 0);
        ASSERT_EQ(responder.shown.size(), 2u);
        EXPECT_EQ(responder.shown[0], "Save first?");
        EXPECT_EQ(responder.shown[1], "Save first?");
    }
    // Without a responder the confirmation is cancelled.
    EngineCallbackBlock block = MessageBlock(message);
    PluginCallback(250, &block);
    EXPECT_EQ(block.long2.Get(), 0);
    // No message: refused, nothing shown.
    block = MessageBlock(nullptr);
    PluginCallback(249, &block);
    EXPECT_EQ(block.result, -1);
    ShowAlert(reinterpret_cast<const uint8_t*>(""));
}

TEST(EngineServices, EditorsAnswerCancelledAndTheDataFileServicesReachItsState) {
    // The picture editor without a picture gives none back; the report
    // editor is refused.
    EngineCallbackBlock block = MessageBlock(nullptr);
    block.long1.Set(5);
    PluginCallback(402, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(block.long1.Get(), 0);
    block = MessageBlock(nullptr);
    PluginCallback(519, &block);
    EXPECT_EQ(block.result, -1);
    // 521 frees the document it is given, and only a live handle.
    const int32_t before = TbxLiveHandleCount();
    block = MessageBlock(nullptr);
    block.handle.SetHandle(TbxNewHandle(834));
    PluginCallback(521, &block);
    EXPECT_EQ(TbxLiveHandleCount(), before);
    PluginCallback(521, &block);
    EXPECT_EQ(block.result, 0);

    // 114 marks the data file changed; 113 gives its tables.
    gDataFile.directoryChanged = gDataFile.dataFileChanged = 0;
    block = MessageBlock(nullptr);
    PluginCallback(114, &block);
    EXPECT_EQ(gDataFile.directoryChanged, 1);
    EXPECT_EQ(gDataFile.dataFileChanged, 1);
    gDataFile.directoryChanged = gDataFile.dataFileChanged = 0;
    PluginCallback(113, &block);
    EXPECT_EQ(block.long2.GetPointer(), &gDataFile.header);

    // 115: the program's own path, whole when asked with 'PATH'.
    char path[1024];
    block = MessageBlock(nullptr);
    block.long2.Set(int32_t(MakeFourCharCode("PATH")));
    block.long3.SetPointer(path);
    block.long4 = sizeof path;
    PluginCallback(115, &block);
    EXPECT_EQ(std::string(path), ProgramFileSpec());
    EXPECT_EQ(block.long1.Get(), int32_t(ProgramFileSpec().size()));
    EXPECT_EQ(block.long4, int32_t(ProgramFileSpec().size()) - 1);
}

} // namespace
