// A resource module's card recorded as a picture: the labels of the
// engine's 'STR#' 445 beside the module's texts, the comment wrapped in its
// box, found by resource or by index.
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "engine/core/resources/ResourceModules.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ModulePictures : public DrawingPort {
protected:
    void SetUp() override {
        DrawingPort::SetUp();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GE(file_, 1);
    }
    void TearDown() override {
        if (file_ > 0) TbxCloseResFile(file_);
        DrawingPort::TearDown();
    }
    int16_t file_ = -1;
};

TEST_F(ModulePictures, ACardHoldsTheLabelsAndTheCommentInItsBox) {
    auto* set = new ResourceModuleSet;
    auto* module = new ResourceModule;
    module->name.SetFromAnsiText("Invoices");
    module->third.SetFromAnsiText("Third text");
    module->fourth.SetFromAnsiText("Fourth text");
    module->number = 1234;
    module->comment.SetFromAnsiText("A comment long enough to wrap over several lines of the card's comment box, "
                                    "which is two hundred and eighty pixels wide.");
    AddModuleTypeEntry(module, MakeFourCharCode("PICT"), 300, 1);
    set->modules.AddValue(module);

    const Rect where{100, 50, 300, 470};
    TbxTextFace(4);
    ClearDrawingLog();
    Handle picture = ModuleResourcePicture(set, MakeFourCharCode("PICT"), 300, &where);
    ASSERT_NE(picture, 0u);
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    EXPECT_EQ((std::vector<int16_t>{frame.top, frame.left, frame.bottom, frame.right}),
              (std::vector<int16_t>{0, 0, 200, 420}))
        << "the rectangle moved to the origin";
    EXPECT_EQ(Recorded("DrawString "), (std::vector<std::string>{"Module:", "Author:", "Number:", "Version:", "Comment:"}))
        << "the labels of 'STR#' 445, items 1, 2, 5, 3 and 4";
    const std::vector<std::string> texts = Recorded("DrawText ");
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(texts.begin(), texts.begin() + 4)),
              (std::vector<std::string>{"Invoices", "Fourth text", "1234", "Third text"}));
    // The comment wraps within the box's 280 pixels, every word kept.
    std::string comment;
    for (size_t i = 4; i < texts.size(); ++i) {
        EXPECT_LE(TbxTextWidth(texts[i].data(), 0, int16_t(texts[i].size())), 280) << texts[i];
        comment += texts[i];
    }
    EXPECT_GT(texts.size(), 5u) << "the comment takes more than one line";
    EXPECT_NE(comment.find("eighty pixels wide."), std::string::npos);
    EXPECT_FALSE(TbxIsRecordingPicture());
    EXPECT_EQ(port_.txFace, 4) << "the port's style is put back";
    // The card holds its drawing: played back, it draws the labels and texts.
    ClearDrawingLog();
    TbxDrawPicture(picture, &where);
    const std::vector<std::string> played = Recorded("DrawText ");
    for (const char* text : {"Module:", "Invoices", "Fourth text", "1234", "Comment:"})
        EXPECT_NE(std::find(played.begin(), played.end(), text), played.end()) << text;
    TbxDisposeHandle(picture);

    // By index; a resource no module holds, or an index past the modules,
    // gives no picture.
    Handle second = ModulePictureByIndex(set, 1, &where);
    EXPECT_NE(second, 0u);
    TbxDisposeHandle(second);
    EXPECT_EQ(ModulePictureByIndex(set, 2, &where), 0u);
    EXPECT_EQ(ModuleResourcePicture(set, MakeFourCharCode("PICT"), 301, &where), 0u);
    delete set;
}

} // namespace
