/*
 * Titles the progress thermometer, forwards each step to it and turns a stop request into a
 * cleared OK; callers open, step, then close.
 */
#include "engine/db/bulk/BulkProgress.h"
#include "engine/services/Progress.h"

#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"

namespace {

// The item of list 12 that titles each kind (item 5 is the stop button's
// label).
int16_t TitleItem(int16_t kind) {
    switch (kind) {
    case kProgressSort:
        return 1;
    case kProgressIndexBuild:
        return 2;
    case kProgressOrderByIndex:
        return 3;
    case kProgressDistinct:
        return 4;
    case kProgressRelated:
        return 7;
    default:
        // Kind 23 has no case of its own and lands here with item 6.
        return 6;
    }
}

} // namespace

void OpenBulkProgress(int16_t kind, const uint8_t* title) {
    uint8_t text[256];
    if (title) {
        // The length byte is copied too, so a 255-character title exactly fills the 256 bytes.
        for (int i = 0; i <= title[0]; ++i) text[i] = title[i];
    } else {
        GetIndexedString(text, kBulkProgressList, TitleItem(kind));
    }
    OpenProgressStandard(text, kind);
}

void CloseBulkProgress() { CloseProgress(); }

bool StepBulkProgress(int32_t value, int32_t maximum) {
    if (!UpdateProgress(value, maximum)) return false;
    // Without a current process the stop is still returned.
    if (ProcessRecord* p = CurrentProcessRecord()) p->ok = 0;
    return true;
}
