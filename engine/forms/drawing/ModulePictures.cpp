// A resource module's card, recorded as a picture: labels and values in the
// engine's list font, the comment wrapped in a box.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int16_t kCardLabels = 445;
constexpr int16_t kBoldFace = 1;
// Labels start at 5 and most values at 120, which makes the card's two columns; the number with
// label 5 stands further right on the second row.
constexpr int16_t kLabelLeft = 5;
constexpr int16_t kValueLeft = 120;

void DrawLabel(int16_t item, int16_t h, int16_t v) {
    uint8_t label[256];
    GetIndexedString(label, kCardLabels, item);
    // Labels and values each set the face before drawing, so neither depends on which was drawn
    // last. The caller puts the old face back.
    TbxTextFace(kBoldFace);
    TbxMoveTo(h, v);
    TbxDrawString(label);
}

void DrawValue(const char* text, int16_t h, int16_t v) {
    TbxTextFace(0);
    TbxMoveTo(h, v);
    TbxDrawText(text, 0, int16_t(std::strlen(text)));
}

void DrawValue(StringObject* text, int16_t h, int16_t v) {
    char bytes[256];
    text->GetCString(bytes, sizeof bytes, kMacKind);
    DrawValue(bytes, h, v);
}

} // namespace

Handle MakeModuleResourcePicture(ResourceModule* module, const Rect* rect) {
    Rect frame = *rect;
    // The frame is moved to the origin, so a rectangle from 40, 30 to 440, 230 records as 0, 0 to
    // 400, 200 and the fixed positions below hold wherever it lay.
    TbxOffsetRect(&frame, int16_t(-rect->left), int16_t(-rect->top));
    Handle picture = TbxOpenPicture(&frame);
    if (!picture) return 0;
    GrafPtr port = GetCurrentPort();
    const int16_t font = port ? port->txFont : 0, size = port ? port->txSize : 0, face = port ? port->txFace : 0;
    int16_t listFont, listSize;
    GetDefaultListFont(&listFont, &listSize);
    TbxTextFont(listFont);
    TbxTextSize(listSize);
    // The spool procedures go in once the picture is open and come out before it is closed.
    PictureSpoolRecord* spool = InstallPictureSpoolProcs();
    DrawLabel(1, kLabelLeft, 10);
    DrawValue(&module->name, kValueLeft, 10);
    DrawLabel(2, kLabelLeft, 25);
    DrawValue(&module->fourth, kValueLeft, 25);
    DrawLabel(5, 250, 25);
    // Sixteen bytes hold the longest 32-bit number, eleven characters with its sign, and the
    // closing zero.
    char number[16];
    std::snprintf(number, sizeof number, "%d", int(module->number));
    DrawValue(number, 270, 25);
    DrawLabel(3, kLabelLeft, 40);
    DrawValue(&module->third, kValueLeft, 40);
    DrawLabel(4, kLabelLeft, 55);
    TbxTextFace(0);
    char comment[256];
    module->comment.GetCString(comment, sizeof comment, kMacKind);
    // The order is top, left, bottom, right, so the comment wraps in the value column between 120
    // and 400.
    const Rect box{55, kValueLeft, 200, 400};
    DrawTextInBox(reinterpret_cast<const uint8_t*>(comment), int32_t(std::strlen(comment)), &box, 0);
    RemovePictureSpoolProcs(&spool, picture);
    TbxClosePicture();
    // Font, size and face are restored after the picture is closed, so these calls are not
    // recorded in it.
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(face);
    return picture;
}

Handle ModuleResourcePicture(ResourceModuleSet* set, FourCharCode type, int16_t id, const Rect* rect) {
    ResourceModule* module = FindModuleOfResource(set, type, id);
    return module ? MakeModuleResourcePicture(module, rect) : 0;
}

Handle ModulePictureByIndex(ResourceModuleSet* set, int32_t n, const Rect* rect) {
    ResourceModule* module = set->modules.GetValue(n);
    return module ? MakeModuleResourcePicture(module, rect) : 0;
}
