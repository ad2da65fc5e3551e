// A cleared area record with the view transform of a new area (100 %, no
// origins), for tests of what draws and measures through an area, and a
// text object made from plain text.
#pragma once

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/drawing/Units.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

inline std::unique_ptr<ChartArea> NewArea() {
    auto area = std::make_unique<ChartArea>();
    std::memset(area.get(), 0, sizeof(ChartArea));
    InitViewTransform(area.get());
    return area;
}

inline Handle NewTestTextObject(ChartArea* area, const char* text, UnitsRect rect) {
    Rect view;
    UnitsRectToViewRectUnscaled(area, &rect, &view);
    TEHandle te = 0;
    EXPECT_EQ(NewTextEditRecord(area, &view, &view, &te), noErr);
    InsertStyledText(area, false, text, int32_t(std::strlen(text)), 0, te);
    Handle object = 0;
    EXPECT_EQ(CreateTextObject(area, te, &rect, &object), noErr);
    return object;
}

// A reference to field `field` of table `table` put in at a character
// position of the text, showing the characters given.
inline void InsertTestFieldReference(ChartArea* area, Handle text, int16_t at, int16_t table, int16_t field,
                                     const char* shown) {
    const Handle entry = NewChartHandle(kRefTexts);
    std::memset(TbxDeref(entry), 0, kRefTexts);
    std::memcpy(TbxDeref(entry) + kRefTable, &table, 2);
    std::memcpy(TbxDeref(entry) + kRefField, &field, 2);
    SetTextSelectionInPort(area, false, at, at, TextObjectRecord(text));
    EXPECT_TRUE(InsertFieldReference(area, false, entry, int32_t(std::strlen(shown)), shown, text));
}

// A 32-bit offscreen world made current for the life of the object; the
// port that was current comes back after.
class CurrentWorld {
public:
    CurrentWorld(int16_t height, int16_t width) {
        TbxGetGWorld(&savedPort_, &savedDevice_);
        const Rect bounds{0, 0, height, width};
        EXPECT_EQ(TbxNewGWorld(&world_, 32, &bounds), noErr);
        TbxSetGWorld(world_, 0);
    }
    ~CurrentWorld() {
        TbxSetGWorld(savedPort_, savedDevice_);
        TbxDisposeGWorld(world_);
    }
    GWorldPtr world() const { return world_; }

private:
    GWorldPtr world_ = nullptr, savedPort_ = nullptr;
    GDHandle savedDevice_ = 0;
};
