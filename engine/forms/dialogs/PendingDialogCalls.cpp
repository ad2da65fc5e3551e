// Until the dialog context's own bodies are in: the three calls of its
// interface that the record, choice-list and About dialogs use, over the
// stand-in dialogs. Deleted when the bodies arrive.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/dialogs/Placeholders.h"

#include <cstring>

DialogContext* OpenDialogForm(const char* name, const Rect*, int16_t, int16_t, int16_t, DialogContext* existing,
                              uint8_t) {
    uint8_t pascal[256];
    pascal[0] = uint8_t(std::strlen(name) > 255 ? 255 : std::strlen(name));
    std::memcpy(pascal + 1, name, pascal[0]);
    return existing ? OpenDialogFormInto(pascal, existing) : OpenDialogForm(pascal);
}

int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled,
                                DialogEventCallback) {
    return RunDialogModalWithParam(dialog, endingName, cancelled, DialogKeyCallback(nullptr));
}

bool GetDialogListSelection(DialogContext* dialog, const char* name, int32_t* reference, int16_t* number,
                            uint8_t* text) {
    HierItem item = DialogHierListSelection(dialog, name);
    if (!item) return false;
    const HierListItem* p = HierItemPtr(item);
    if (reference) *reference = p->reference;
    if (number) *number = p->number;
    if (text) {
        text[0] = p->text[0] > 80 ? 80 : p->text[0];
        std::memcpy(text + 1, p->text + 1, text[0]);
    }
    return true;
}
