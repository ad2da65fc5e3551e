// The structure format upgrade of the database open.
#include "engine/tools/admin/StructureCheck.h"

#include "engine/app/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/StructureResources.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

constexpr int32_t kFormatOffset = 4;
constexpr int16_t kOpenAlerts = 400, kNewerFormatItem = 12, kCompiledFormatItem = 14;
constexpr int16_t kConvertQuestionItem = 2;
constexpr int16_t kDataPathId = 13000;

void AlertItem(int16_t list, int16_t item) {
    uint8_t message[256];
    GetIndexedString(message, list, item);
    ShowAlert(message);
}

// Runs f with the structure's toolbox resource file current; false when it
// cannot be opened.
template <class F> bool InStructureToolboxFile(F f) {
    if (!OpenStructureResourceFile()) return false;
    const int16_t saved = TbxCurResFile();
    TbxUseResFile(StructureToolboxRef());
    f(StructureToolboxRef());
    TbxUseResFile(saved);
    CloseStructureResourceFile();
    return true;
}

} // namespace

bool UpgradeStructureFormat(Handle header, uint8_t allowWriting) {
    if (!header || TbxGetHandleSize(header) <= kFormatOffset) return false;
    const uint8_t format = TbxDeref(header)[kFormatOffset];
    if (format < 10) return false;
    if (format > kCurrentStructureFormat) {
        // A newer structure: the open goes on without renewing anything.
        AlertItem(kOpenAlerts, kNewerFormatItem);
        return true;
    }
    if (format < kCurrentStructureFormat) {
        if (Handle compiled = GetResource(MakeFourCharCode("VART"), 0, 0)) {
            ReleaseResource(compiled);
            AlertItem(kOpenAlerts, kCompiledFormatItem);
            return false;
        }
        if (!AskConvertConfirm(kConvertQuestionItem)) return false;
        if (allowWriting) {
            TbxDeref(header)[kFormatOffset] = kCurrentStructureFormat;
            MarkResourceChanged(header);
            InStructureToolboxFile([](int16_t file) {
                if (Handle path = TbxGet1Resource(MakeFourCharCode("STR "), kDataPathId)) {
                    TbxRmveResource(path);
                    TbxDisposeHandle(path);
                    TbxUpdateResFile(file);
                }
            });
        }
    }
    // "INQZ" 0 becomes a copy of "INQZ" 1.
    InStructureToolboxFile([](int16_t file) {
        Handle source = TbxGet1Resource(MakeFourCharCode("INQZ"), 1);
        if (!source) return;
        Handle copy = source;
        if (TbxHandToHand(&copy) != noErr) return;
        if (Handle old = TbxGet1Resource(MakeFourCharCode("INQZ"), 0)) {
            TbxRmveResource(old);
            TbxDisposeHandle(old);
        }
        static const uint8_t kNoName[1] = {0};
        TbxAddResource(copy, MakeFourCharCode("INQZ"), 0, kNoName);
        TbxWriteResource(copy);
        TbxUpdateResFile(file);
    });
    return true;
}
