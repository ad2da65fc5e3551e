#include "engine/tools/editors/Placeholders.h"
#include "engine/tools/editors/Queries.h"
#include "platform/toolbox/Devices.h"

// Placeholder until the formula editor exists: the user cancels.
bool RunFormulaEditorDialog(Handle, Handle, int32_t, int16_t, int16_t, FourCharCode) { return false; }

#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"

// Placeholder until the query editor exists: the user cancels.
void RunQueryEditorDialog(QueryState* state) { state->run = 0; }
// Placeholder until the query form exists: the user cancels.
void RunQueryForm(QueryState* state) { state->run = 0; }
// Placeholder until the index search window exists: the user cancels.
void RunIndexSearchWindow(int16_t) {
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = 0;
}

// Placeholder until the formula editor exists: the text is left as it was, not accepted.
void EditFormulaText(Handle, int16_t, int16_t, uint8_t* accepted) { *accepted = 0; }

// Placeholder until the import/export editor exists: its fallback list font, "courier" 12 plain.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face) {
    static const uint8_t kCourier[] = "\x07" "courier";
    TbxGetFNum(kCourier, font);
    *size = 12;
    *face = 0;
}
