/*
 * Asks the user for a font size through a modal form, and separately turns a typed value into a
 * length-prefixed text for a label; the two routines share no state.
 */
#include "engine/tools/reports/ReportTools.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Presentation.h"

#include <cmath>
#include <cstring>

int16_t RunFontSizeChooser(int16_t proposed) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    DialogContext* dialog = NewDialogContext();
    if (!dialog) return -1000;
    // A proposal outside 1 to 127 is replaced, so both 0 and 200 open the form on 12.
    SetDialogNumber(dialog, "Size", proposed < 1 || proposed > 127 ? 12 : proposed);
    // -1000 means no size was chosen: no context, a form that did not open, or a cancelled one.
    int16_t answer = -1000;
    if (OpenDialogForm("ChooseAnotherSize", nullptr, 1, 5, 0, dialog, 0)) {
        uint8_t ending[64] = {0}, cancelled = 0;
        while (!RunDialogModal(dialog, ending, &cancelled) && !cancelled) {
        }
        if (!cancelled) answer = int16_t(GetDialogNumber(dialog, "Size"));
        CloseDialogForm(dialog);
    } else {
        DisposeDialogContext(dialog);
    }
    TbxSetPort(saved);
    return answer;
}

void FormatValueForLabel(const uint8_t* typed, uint8_t* text) {
    text[0] = 0;
    if (!typed) return;
    switch (typed[0]) {
    case 1:
    case 11: {
        double value;
        // The value starts two bytes in and is copied out, so it needs no alignment.
        std::memcpy(&value, typed + 2, 8);
        if (!std::isfinite(value)) return;
        if (typed[0] == 11) {
            SecondsToTimeText(int32_t(std::lround(value)), text, 0);
            return;
        }
        NumberText number;
        RealToText(&value, &number);
        std::memcpy(text, number.text, size_t(number.text[0]) + 1);
        return;
    }
    case 4: {
        int16_t parts[3];
        std::memcpy(parts, typed + 2, 6);
        // The stored parts go into the record in reverse: the third comes first.
        DateRecord date{parts[2], parts[1], parts[0], 0};
        DateToText(&date, text, 0);
        return;
    }
    default: return;
    }
}
