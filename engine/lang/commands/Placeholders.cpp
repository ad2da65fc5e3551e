#include "engine/app/Alerts.h"

#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/CommandTable.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>


// Placeholders until each command's theme is built: the command does nothing.
#define QZ_PENDING_COMMAND(name) \
    void name(CommandCall*) {}
QZ_PENDING_COMMAND(RefuseEntry)
QZ_PENDING_COMMAND(ExecuteFormulaText)
QZ_PENDING_COMMAND(TakeNamedFlag)
QZ_PENDING_COMMAND(ReleaseNamedFlag)
QZ_PENDING_COMMAND(OpenTableChartWindow)
QZ_PENDING_COMMAND(DrawChartFromData)
QZ_PENDING_COMMAND(InstallDevicePollMethod)
QZ_PENDING_COMMAND(GetCurrentUser)
QZ_PENDING_COMMAND(ChangeCurrentUserPassword)
QZ_PENDING_COMMAND(InstallEventMethod)
QZ_PENDING_COMMAND(BeginTransaction)
QZ_PENDING_COMMAND(EditUsersAndGroups)
QZ_PENDING_COMMAND(AskUserLogin)
QZ_PENDING_COMMAND(RequestCacheFlush)
QZ_PENDING_COMMAND(SetChartAxes)
QZ_PENDING_COMMAND(GetVariablePointerByName)
QZ_PENDING_COMMAND(OpenOtherDataFile)
QZ_PENDING_COMMAND(CreateOtherDataFile)
QZ_PENDING_COMMAND(StartProcess)
QZ_PENDING_COMMAND(EmptyProcessCommand)
QZ_PENDING_COMMAND(SuspendProcess)
QZ_PENDING_COMMAND(ContinueProcess)
QZ_PENDING_COMMAND(ClearContinueFlag)
QZ_PENDING_COMMAND(GetCurrentProcess)
QZ_PENDING_COMMAND(DelayProcessFor)
QZ_PENDING_COMMAND(HideProcessWindows)
QZ_PENDING_COMMAND(ShowProcessWindows)
QZ_PENDING_COMMAND(BringProcessWindowsToFront)
QZ_PENDING_COMMAND(GetFrontWindowProcess)
QZ_PENDING_COMMAND(SignalProcessForm)
QZ_PENDING_COMMAND(GetProcessStateCode)
QZ_PENDING_COMMAND(CountProcesses)
QZ_PENDING_COMMAND(GetProcessProperties)
QZ_PENDING_COMMAND(IsUserInGroupByName)
QZ_PENDING_COMMAND(ProcessConstantOne)
QZ_PENDING_COMMAND(CountUserProcesses)
QZ_PENDING_COMMAND(SetFieldIndex)
QZ_PENDING_COMMAND(SetLogFile)
QZ_PENDING_COMMAND(GetRecordLocker)
QZ_PENDING_COMMAND(EditDataSegments)
QZ_PENDING_COMMAND(GetPlatformInfo)
QZ_PENDING_COMMAND(SetOtherProcessVariables)
QZ_PENDING_COMMAND(GetOtherProcessVariables)
QZ_PENDING_COMMAND(GetProcessNumberByName)
QZ_PENDING_COMMAND(StartProcessVariant)
QZ_PENDING_COMMAND(GetUserList)
QZ_PENDING_COMMAND(GetGroupList)
QZ_PENDING_COMMAND(GetUserProperties)
QZ_PENDING_COMMAND(SetUserProperties)
QZ_PENDING_COMMAND(GetGroupProperties)
QZ_PENDING_COMMAND(SetGroupProperties)
QZ_PENDING_COMMAND(DeleteUser)
QZ_PENDING_COMMAND(TestUserDeleted)
QZ_PENDING_COMMAND(CopyVariablesToOtherProcess)
QZ_PENDING_COMMAND(CheckUserPassword)
QZ_PENDING_COMMAND(IsNamedFlagTaken)
QZ_PENDING_COMMAND(IsProcessAborting)
QZ_PENDING_COMMAND(GetRunningMethodName)
QZ_PENDING_COMMAND(GetModuleEntryValue)

