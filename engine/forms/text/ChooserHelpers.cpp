/*
 * Supplies names and choices to the editors' dialogs: it looks up or brackets strings from
 * resources, turns a form list into a pop-up, and alerts when no table is chosen. The functions
 * keep no state of their own and do not call one another. What outlasts a call is the dialog's
 * values and the text face of the current port.
 */
#include "engine/services/Alerts.h"
#include "engine/forms/text/ChooserHelpers.h"
#include "engine/services/TextTables.h"

#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstdlib>

void FindScreenSizeName(int16_t width, int16_t height, uint8_t* out) {
    Handle sizes = GetResource(MakeFourCharCode("SCD#"), kScreenSizesId, 0);
    int32_t size = sizes ? TbxGetHandleSize(sizes) : 0;
    int16_t count = size >= 2 ? ReadValueField<int16_t>(TbxDeref(sizes), 0) : 0;
    // The size test covers the whole entry, so a count larger than the data stops early: 138 bytes
    // hold two entries (2 + 2 * 68), however many the count claims.
    for (int16_t i = 0; i < count && 2 + (i + 1) * kScreenSizeEntrySize <= size; ++i) {
        const uint8_t* entry = TbxDeref(sizes) + 2 + i * kScreenSizeEntrySize;
        int16_t w = ReadValueField<int16_t>(entry, 64), h = ReadValueField<int16_t>(entry, 66);
        if (std::abs(w - width) <= kScreenSizeTolerance && std::abs(h - height) <= kScreenSizeTolerance) {
            CopyPString(entry, out, 64);
            return;
        }
    }
    GetIndexedString(out, kValueDisplayList, 29);
}

void FitBracketedName(const uint8_t* name, int16_t width, uint8_t* out) {
    BuildPString(out, 256, {ShortString(104, 2), name, ShortString(104, 3)});
    if (TbxStringWidth(out) <= width) return;
    GrafPtr port;
    TbxGetPort(&port);
    // The condensed face stays set in the port on return, so text drawn next matches the width
    // measured here.
    TbxTextFace(int16_t(port->txFace | kCondense));
    static const uint8_t kDots[4] = {3, '.', '.', '.'};
    uint8_t shortened[256];
    // The first test measures the full name in the condensed face, before any letter is dropped.
    // Each pass cuts the original name afresh; at length 0 only the dots are left between the
    // brackets, even if still too wide.
    for (int length = name[0] - 1; length >= 0 && TbxStringWidth(out) > width; --length) {
        CopyPString(name, shortened, 256);
        TruncatePString(shortened, int16_t(length));
        BuildPString(out, 256, {ShortString(104, 2), shortened, kDots, ShortString(104, 3)});
    }
}

void FillFormsPopup(DialogContext* dialog, const char* arrayName, Handle definition, int16_t formId) {
    TypedValue array{};
    NewTextArray(&array);
    Handle forms = TableFormList(definition);
    int16_t selected = 0;
    for (int16_t entry = 1; entry <= FormListCount(forms); ++entry) {
        uint8_t name[32];
        FormListEntryName(forms, entry, name);
        AppendTextElement(&array, name);
        // Entries count from 1, so 0 can stand for no match; the first entry with the id wins.
        if (!selected && FormListEntryId(forms, entry) == formId) selected = entry;
    }
    SetDialogValue(dialog, arrayName, &array, true);
    SetDialogNumber(dialog, arrayName, selected);
}

bool CheckTableChosen(int16_t table) {
    if (table >= 1 && table <= GetTableCount() && GetTableDefinition(table)) return true;
    uint8_t message[256];
    GetIndexedString(message, kErrorsList, kNoTableMessage);
    ShowAlert(message);
    return false;
}
