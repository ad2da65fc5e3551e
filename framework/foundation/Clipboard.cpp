/*
 * Moves typed data between the toolbox scrap and handles, strings and pictures. Reads go through
 * ReadClipboardOfType, which answers a handle for the handle manager; the text and picture readers
 * lock it, fill their object from its bytes, then unlock and dispose of it. Writes go through
 * WriteClipboardOfType, which takes a plain address, so the copying functions keep their handle
 * locked during the call.
 */
#include "framework/foundation/Clipboard.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Pictures.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"

bool IsOnClipboard(FourCharCode type) { return TbxGetScrap(0, type, nullptr) > 0; }

int32_t GetClipboardSize(FourCharCode type) { return TbxGetScrap(0, type, nullptr); }

Handle ReadClipboardOfType(FourCharCode type) {
    // This first call passes no handle and only asks for the size, so absent or empty data returns
    // before a handle is allocated.
    int32_t size = TbxGetScrap(0, type, nullptr);
    if (size <= 0) return 0;
    Handle h = TbxNewHandle(size);
    if (!h) return 0;
    if (TbxGetScrap(h, type, nullptr) <= 0) {
        TbxDisposeHandle(h);
        return 0;
    }
    return GetHandleManager()->FromToolboxHandle(h, 1);
}

bool WriteClipboardOfType(FourCharCode type, const void* address, int32_t size) {
    return TbxPutScrap(size, type, address) == noErr;
}

void ClearClipboard() { TbxZeroScrap(); }

bool ReadClipboardTextInto(StringObject* string) {
    Handle h = ReadClipboardOfType(kClipboardText);
    if (!h) return false;
    HandleManager* manager = GetHandleManager();
    auto* p = static_cast<const uint8_t*>(manager->LockHandle(h));
    string->SetFromChars(p, 0, manager->GetHandleSize(h), kMacKind);
    manager->UnlockHandle(h);
    manager->DisposeHandle(h);
    return true;
}

StringObject* ReadClipboardText() {
    auto* string = new MacHandleString;
    if (ReadClipboardTextInto(string)) return string;
    // The read fails only before the string is filled, so there is no text to lose here.
    delete string;
    return nullptr;
}

bool CopyTextToClipboard(StringObject* string) {
    Handle h = string->NewTextHandle(kOwnKind, false);
    if (!h) return false;
    HandleManager* manager = GetHandleManager();
    WriteClipboardOfType(kClipboardText, manager->LockHandle(h), manager->GetHandleSize(h));
    manager->UnlockHandle(h);
    manager->DisposeHandle(h);
    return true;
}

bool CopyPictureToClipboard(Picture* picture) {
    if (!picture) return false;
    if (picture->GetKind() == kPictKind) {
        Handle h = picture->GetHandle();
        if (!h) return false;
        TbxLockHandle(h);
        bool done = WriteClipboardOfType(kClipboardPicture, TbxDeref(h), TbxGetHandleSize(h));
        TbxUnlockHandle(h);
        return done;
    }
    // A picture of another kind becomes a local PICT picture that lives for this call only;
    // HasData ends the attempt when the conversion gave nothing.
    PictPicture converted(picture);
    return converted.HasData() && CopyPictureToClipboard(&converted);
}

Picture* ReadClipboardPicture() {
    Handle h = ReadClipboardOfType(kClipboardPicture);
    if (!h) return nullptr;
    HandleManager* manager = GetHandleManager();
    auto* picture = new PictPicture(manager->LockHandle(h), manager->GetHandleSize(h));
    manager->UnlockHandle(h);
    manager->DisposeHandle(h);
    return picture;
}
