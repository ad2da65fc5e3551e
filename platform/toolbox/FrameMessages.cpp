/*
 * Answers the frame window's messages by logging them and declining: apart from
 * TbxDispatchMessage, which records nothing, a call passes its name, sometimes with one number, to
 * TbxRecordLibraryCall and returns 0 or false if it returns a value. Window pointers and lParam
 * are ignored throughout. Two calls have an effect beyond the log: the quit command is posted to
 * the event queue, and a clipboard change is forwarded to the scrap code. No state is kept here,
 * so the calls may come in any order.
 */
#include "platform/toolbox/FrameMessages.h"

#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Scrap.h"

#include <cstdio>
#include <string>

namespace {
void Note(const char* call) { TbxRecordLibraryCall(call); }
// Builds "name value" in a local buffer. The value is printed as an unsigned decimal of up to 20
// digits, which leaves 75 bytes for the name, the space and the terminator; snprintf would cut a
// longer line short.
void Note(const char* call, unsigned long long value) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %llu", call, value);
    TbxRecordLibraryCall(line);
}
} // namespace

bool TbxDispatchMessage(void*, uint32_t, uintptr_t, intptr_t) { return false; }
void TbxPostMenuCommand(uint32_t command) {
    Note("PostMenuCommand", command);
    // The quit command reaches the program as the request to quit that the
    // system sends it (the high-level event 'aevt' 'quit').
    if (command == kQuitMenuCommand) {
        ToolboxEvent quit{};
        quit.kind = kHighLevelEvent;
        quit.message = MakeFourCharCode("aevt");
        // The event's ID travels in the point, high half in v and low half in h: 'quit' is
        // 0x71756974, so v is 0x7175 and h is 0x6974. A reader joins them again in that order.
        quit.where = Point{int16_t(MakeFourCharCode("quit") >> 16), int16_t(MakeFourCharCode("quit") & 0xFFFF)};
        EventQueuePost(quit);
    }
}
void TbxHandleActivate(void*, uint32_t message, uintptr_t, intptr_t) { Note("HandleActivate", message); }
// The cast extends the sign, so an argument of -1 would be logged as 18446744073709551615.
void TbxSetEndSession(int32_t on) { Note("SetEndSession", static_cast<unsigned long long>(on)); }
void TbxNotifySystemChange() { Note("NotifySystemChange"); }
void TbxHandleSettingChange() { Note("HandleSettingChange"); }
void TbxHandleActivateApp(int32_t active) { Note("HandleActivateApp", static_cast<unsigned long long>(active)); }
intptr_t TbxDefWindowProc(void*, uint32_t message, uintptr_t, intptr_t) {
    Note("DefWindowProc", message);
    return 0;
}
intptr_t TbxHandleMenuMessage(void*, uint32_t message, uintptr_t, intptr_t) {
    Note("HandleMenuMessage", message);
    return 0;
}
void TbxHandleMenuSelect(uintptr_t, intptr_t) { Note("HandleMenuSelect"); }
void TbxHandleEnterIdle() { Note("HandleEnterIdle"); }
void TbxHandleInitMenuPopup(uintptr_t, intptr_t) { Note("HandleInitMenuPopup"); }
intptr_t TbxHandleNonClient(void*, uint32_t message, uintptr_t, intptr_t) {
    Note("HandleNonClient", message);
    return 0;
}
void TbxHandleKeyMessage(void*, uint32_t message, uintptr_t, intptr_t) { Note("HandleKeyMessage", message); }
// Formats its own line because it logs two values, the command in hexadecimal: kind 1 with command
// 0xF060 gives "HandleSysCommand 1 0xf060".
bool TbxHandleSysCommand(int32_t kind, void*, uintptr_t command) {
    char line[64];
    std::snprintf(line, sizeof line, "HandleSysCommand %d %#llx", int(kind), static_cast<unsigned long long>(command));
    TbxRecordLibraryCall(line);
    return false;
}
void TbxBringToFront(void*) { Note("BringToFront"); }
void TbxClipboardChanged() {
    Note("ClipboardChanged");
    TbxScrapClipboardChanged();
}
intptr_t TbxQueryNewPalette() {
    Note("QueryNewPalette");
    return 0;
}
void TbxPaletteChanged() { Note("PaletteChanged"); }
void TbxBeginDropFiles() { Note("BeginDropFiles"); }
intptr_t TbxHandleSizeScroll(void*, uint32_t message, uintptr_t, intptr_t) {
    Note("HandleSizeScroll", message);
    return 0;
}
bool TbxCheckPaint(void*) {
    Note("CheckPaint");
    return false;
}
intptr_t TbxHandleOwnerDraw(void*, uint32_t message, uintptr_t, intptr_t) {
    Note("HandleOwnerDraw", message);
    return 0;
}
intptr_t TbxHandleCommand(void*, uintptr_t wParam, intptr_t) {
    Note("HandleCommand", wParam);
    return 0;
}
void TbxAfterSysCommand(void*, uintptr_t command) { Note("AfterSysCommand", command); }
bool TbxHandleGetMinMaxInfo(void*, intptr_t) {
    Note("HandleGetMinMaxInfo");
    return false;
}
