#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Devices.h"

// Placeholder until the import/export editor exists: its fallback list font, "courier" 12 plain.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face) {
    static const uint8_t kCourier[] = "\x07" "courier";
    TbxGetFNum(kCourier, font);
    *size = 12;
    *face = 0;
}
