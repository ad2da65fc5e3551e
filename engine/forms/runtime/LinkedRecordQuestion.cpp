// The question asked when a value typed into a related field matches no
// record of the related table: create one?
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "platform/toolbox/Presentation.h"

bool AskCreateLinkedRecord(int16_t table) {
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return false;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    DialogContext* open = OpenDialogForm("CreateLinkedRecord", nullptr, 1, 0, 0, dialog, 0);
    if (!open) {
        DisposeDialogContext(dialog);
        return false;
    }
    BeginDialogUpdate(open);
    uint8_t name[256];
    GetTableName(table, name);
    SetDialogText(open, "mess0", name);
    EndDialogUpdate(open);
    uint8_t ending[32] = {0}, cancelled = 1;
    int16_t ended = RunDialogModal(open, ending, &cancelled);
    CloseDialogForm(open);
    SetCurrentPort(port);
    return ended && !cancelled;
}
