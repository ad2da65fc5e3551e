// The engine text style of the dialogs: "Styl" 804 names, after a 34-byte
// header, three 68-byte settings (a font name of 66 bytes, a size byte, a
// style byte): the style to replace and two replacements, the second for
// the alternate display.
#include "engine/forms/dialogs/DialogScreen.h"

#include "engine/forms/model/Forms.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

namespace {
constexpr int32_t kHeader = 34;
constexpr int32_t kSetting = 68;
constexpr int16_t kStyleResource = 804;

// Whether the engine shows its dialogs in the alternate style.
bool gAlternateDialogStyle = false;

DialogTextStyle SettingAt(const uint8_t* data, int index) {
    const uint8_t* s = data + kHeader + index * kSetting;
    uint8_t name[66];
    std::memcpy(name, s, 66);
    if (name[0] > 65) name[0] = 65;
    DialogTextStyle style{};
    TbxGetFNum(name, &style.font);
    style.size = s[66];
    style.style = s[67];
    return style;
}
} // namespace

bool ReadDialogTextStyle(const uint8_t* data, int32_t size, bool alternate, DialogTextStyle* match,
                         DialogTextStyle* replacement) {
    if (!data || size < kHeader + 3 * kSetting) return false;
    *match = SettingAt(data, 0);
    *replacement = SettingAt(data, alternate ? 2 : 1);
    return true;
}

void ApplyDialogTextStyle(Handle chain) {
    Handle resource = TbxGetResource(MakeFourCharCode("Styl"), kStyleResource);
    if (!resource) return;
    DialogTextStyle match{}, replacement{};
    if (!ReadDialogTextStyle(TbxDeref(resource), TbxGetHandleSize(resource), gAlternateDialogStyle, &match,
                             &replacement))
        return;
    for (Handle object = chain; object;) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(object));
        Handle next = header->next;
        if (header->type == kTextObjectType) {
            auto* t = reinterpret_cast<TextObjectRecord*>(header);
            if (t->font == match.font && t->size == match.size) {
                t->font = replacement.font;
                t->size = replacement.size;
                t->face = uint8_t(t->face | replacement.style);
            }
        } else if (header->type == kActiveObjectType) {
            auto* a = reinterpret_cast<ActiveObjectRecord*>(header);
            if (a->font == match.font && a->size == match.size) {
                a->font = replacement.font;
                a->size = replacement.size;
                a->face = uint8_t(a->face | replacement.style);
            }
        }
        object = next;
    }
}

void ApplyDialogTextStyleToForm(DialogContext* dialog) {
    if (!dialog || !dialog->form.pageContainer) return;
    auto* form = reinterpret_cast<FormRecord*>(TbxDeref(dialog->form.pageContainer));
    if (form->header.type != kFormRecordType) return;
    for (int16_t page = form->lastPage; page >= 0; --page) {
        form = reinterpret_cast<FormRecord*>(TbxDeref(dialog->form.pageContainer));
        Handle first = form->pages[page].first;
        Handle last = form->pages[page].last;
        // The page's own chain: cut after its last object for the walk.
        Handle after = last ? reinterpret_cast<FormObjectRecord*>(TbxDeref(last))->next : 0;
        if (last) reinterpret_cast<FormObjectRecord*>(TbxDeref(last))->next = 0;
        ApplyDialogTextStyle(first);
        if (last) reinterpret_cast<FormObjectRecord*>(TbxDeref(last))->next = after;
    }
}
