/*
 * Keeps one cursor number and the handle loaded for it, and passes changes on to the toolbox.
 * SetCursor stores the number and LoadCursor turns it into a handle, so the two change together
 * except for -1, which changes the number alone.
 */
#include "framework/graphics/CursorManager.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

CursorManager::CursorManager() {
    LoadCursor();
}

CursorManager::~CursorManager() {
    if (cursorHandle_ && !standard_) TbxReleaseResource(cursorHandle_);
}

void CursorManager::SetCursor(int32_t id) {
    // Asking for the current number again costs nothing. After -1 was stored, the former number
    // counts as a change and is loaded anew.
    if (id == cursorId_) return;
    cursorId_ = id;
    if (id != -1) LoadCursor();
}

void CursorManager::LoadCursor() {
    // Only a handle from the resource file is given back; the flag still describes the old handle
    // here, so it is cleared afterwards.
    if (cursorHandle_ && !standard_) TbxReleaseResource(cursorHandle_);
    cursorHandle_ = 0;
    standard_ = false;
    if (cursorId_ == -2) cursorId_ = 4;
    if (cursorId_ >= 1 && cursorId_ <= 4) {
        cursorHandle_ = TbxGetCursor(int16_t(cursorId_));
        standard_ = true;
    } else if (cursorId_ != 0) {
        ToolboxResourceFile* file = ::GetAppResourceFile();
        if (file)
            cursorHandle_ =
                file->GetResource(MakeFourCharCode("CURS"), int16_t(cursorId_ & 0xFFFF), nullptr);
    }
    if (cursorHandle_)
        TbxSetCursor(cursorHandle_);
    else
        TbxInitCursor();
}

void CursorManager::ShowCursor(bool show) {
    if (show)
        TbxShowCursor();
    else
        TbxHideCursor();
}

void CursorManager::ObscureCursor() {
    TbxObscureCursor();
}

// Acts only on 9005 and 9006, so repeated calls alternate between them.
void CursorManager::ToggleCursor() {
    if (cursorId_ == 9005)
        SetCursor(9006);
    else if (cursorId_ == 9006)
        SetCursor(9005);
}

int32_t CursorManager::CursorIdForKind(int32_t kind) {
    switch (kind) {
    case 1:
        return 9001;
    case 2:
    case 3:
        return 9004;
    case 4:
    case 5:
        return 9003;
    case 6:
    case 9:
        return 9005;
    case 7:
    case 8:
        return 9006;
    default:
        return kind;
    }
}
