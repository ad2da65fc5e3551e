// The start-up methods: the database's, then the user's.
#include "engine/core/CallChain.h"

#include "engine/services/Alerts.h"
#include "engine/services/ConsoleResponder.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MainWindow.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessWindows.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int16_t kStartupNameList = 100;
constexpr int16_t kStartupMethodItem = 10;

// Runs a method's code with its call-chain entry (pushed by the caller's
// routine) and tidies up after it as every start-up method does.
// False when the method's code could not be read (nothing ran; the load's
// error stays in gUtil.LastToolboxError).
bool RunStartupCode(int16_t codeId, void (*push)(int16_t), int16_t pushed) {
    LastError = 0;
    gMainLoop.startupMethodRunning = 1;
    bool read = true;
    {
        // Held for the run: the lines stay valid whatever the method edits.
        std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(codeId);
        read = code->count > 0 || gUtil.LastToolboxError == noErr;
        // Noted for the maintenance tools (the load's error stays).
        if (!read) RecordMaintenanceEvent(MakeFourCharCode("CCQZ"), codeId, gUtil.LastToolboxError, nullptr);
        push(pushed);
        CallMethod(code->lines, code->count, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, codeId);
        PopCallChain();
    }
    ShowPendingDebugWindow(nullptr);
    EndPrintJobIfOwner();
    CloseProcessWindowsToLevel(1);
    UnloadAllCurrentRecords();
    gMainLoop.startupMethodRunning = 0;
    LastError = 0;
    return read;
}

std::string PascalText(const uint8_t* name) { return std::string(reinterpret_cast<const char*>(name) + 1, name[0]); }

// An application without its start-up method does nothing by itself: the
// console says so, and which of the two it is. One that is there but cannot
// be read is damaged: that is a failed open, said in an alert, and the run
// fails.
void SayStartupMethodMissing(const std::string& text, bool found, OSErr err) {
    gMainLoop.noStartupMethod = 1;
    if (found) {
        gMainLoop.startupMethodUnreadable = 1;
        const std::string message =
            "the start-up method \"" + text + "\" cannot be read (error " + std::to_string(err) + ")";
        uint8_t alert[256];
        alert[0] = uint8_t(std::min<size_t>(message.size(), 255));
        std::memcpy(alert + 1, message.data(), alert[0]);
        ShowAlert(alert);
    } else {
        SayOnConsole("the structure has no start-up method \"" + text + "\"");
    }
}

// The method table's entry of a name: its 1-based index and code id.
bool FindNamedMethod(const uint8_t* name, int16_t* index, int16_t* codeId) {
    *index = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
    const MethodTableEntry* entry = *index > 0 ? MethodTableAt(int16_t(*index - 1)) : nullptr;
    if (!entry) return false;
    *codeId = entry->resourceId;
    return true;
}

void PushDatabaseMethod(int16_t number) { PushEngineMethodCall(number); }
void PushMethodById(int16_t codeId) { PushMethodCall(codeId, 1); }
void PushMethodByIndex(int16_t index) { PushMethodCall(index, 0); }

} // namespace

int16_t RunStartupMethods() {
    // The database's start-up method: database method 1 when the structure
    // keeps one, else the project method of the start-up name.
    const int16_t databaseMethod = DatabaseMethodId(1);
    gMainLoop.noStartupMethod = 0;
    gMainLoop.startupMethodUnreadable = 0;
    if (databaseMethod > 0) {
        if (!RunStartupCode(databaseMethod, PushDatabaseMethod, 1))
            SayStartupMethodMissing("On Startup", true, gUtil.LastToolboxError);
    } else {
        uint8_t name[256];
        GetIndexedString(name, kStartupNameList, kStartupMethodItem);
        int16_t index = 0, codeId = 0;
        if (name[0] && FindNamedMethod(name, &index, &codeId)) {
            if (!RunStartupCode(codeId, PushMethodById, codeId))
                SayStartupMethodMissing(PascalText(name), true, gUtil.LastToolboxError);
        } else if (name[0]) {
            SayStartupMethodMissing(PascalText(name), false, noErr);
        }
    }
    gMainLoop.startupMethodsDone = 1;
    // A damaged start-up method failed the open: nothing more runs.
    if (gMainLoop.startupMethodUnreadable) return 0;

    // The user's own start-up method, never while the password module
    // answers for the users.
    if (PasswordModuleActive) return 1;
    const bool passwordsOn = PasswordSystemIsOn();
    int16_t user = 0;
    if (!passwordsOn) {
        if (!GetUserGroupTables().users.empty()) user = 1;
    } else if (CurrentUser != 0 && CurrentUser != -1) {
        user = CurrentUser;
    }
    uint8_t name[32] = {0};
    if (Handle record = user ? GetUserRecord(user) : Handle(0))
        CopyPString(TbxDeref(record) + kUserStartupMethodOffset, name, sizeof name);
    if (name[0]) {
        int16_t index = 0, codeId = 0;
        if (FindNamedMethod(name, &index, &codeId)) {
            RunStartupCode(codeId, PushMethodByIndex, index);
            RestoreMainWindowForUser();
        }
    }
    return passwordsOn && name[0] ? 2 : 1;
}
