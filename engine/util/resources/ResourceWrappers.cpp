/*
 * Wraps resource calls so that the error of the latest step is both returned and kept in
 * gUtil.LastToolboxError. Toolbox resources are saved through SaveToolboxResource and engine
 * resources through MarkResourceChangedAndUpdate, which SaveStructureHeader uses with the
 * structure's file made current.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/util/resources/ResourceWrappers.h"

#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Resources.h"

OSErr AddNamedToolboxResource(Handle h, FourCharCode type, int16_t id, const uint8_t* name) {
    uint8_t local[256];
    CopyPString(name, local, sizeof local);
    TbxAddResource(h, type, id, local);
    gUtil.LastToolboxError = TbxResError();
    return gUtil.LastToolboxError;
}

// With update set, the file brought up to date is the current one, so the caller must have made
// the file of h current.
OSErr SaveToolboxResource(Handle h, uint8_t update) {
    TbxChangedResource(h);
    if ((gUtil.LastToolboxError = TbxResError()) != noErr) return gUtil.LastToolboxError;
    TbxWriteResource(h);
    if ((gUtil.LastToolboxError = TbxResError()) != noErr) return gUtil.LastToolboxError;
    if (!update) return noErr;
    TbxUpdateResFile(TbxCurResFile());
    return gUtil.LastToolboxError = TbxResError();
}

OSErr MarkResourceChangedAndUpdate(Handle h, uint8_t update) {
    MarkResourceChanged(h);
    if ((gUtil.LastToolboxError = ResourceManagerError()) != noErr) return gUtil.LastToolboxError;
    if (!update) return noErr;
    UpdateResourceFile(StructureResourceRef);
    return gUtil.LastToolboxError = ResourceManagerError();
}

// The 'PRQZ' resource only has to exist: one byte is allocated and nothing is stored in it here.
// If that allocation fails, the header is still saved.
void SaveStructureHeader(Handle header) {
    int16_t saved = CurrentResourceFile();
    UseResourceFile(StructureResourceRef);
    if (!GetResource(MakeFourCharCode("PRQZ"), 1, 1)) {
        if (Handle h = NewHandleChecked(1)) AddResourceB(h, MakeFourCharCode("PRQZ"), 1);
    }
    MarkResourceChangedAndUpdate(header, 1);
    UseResourceFile(saved);
}

int16_t UniqueResourceIdFwd(FourCharCode type) {
    return UniqueResourceId(type);
}

void ClearResourceAttribute10(Handle h) {
    // Clears one bit and keeps the others: attributes 0x34 become 0x24.
    TbxSetResAttrs(h, int16_t(TbxGetResAttrs(h) & ~0x10));
}
void SetResourceAttribute10(Handle h) {
    TbxSetResAttrs(h, int16_t(TbxGetResAttrs(h) | 0x10));
}
