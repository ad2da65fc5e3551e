#include "engine/app/Alerts.h"
#include "engine/lang/commands/Placeholders.h"

#include "engine/app/Placeholders.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/lang/commands/CommandTable.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>


// Placeholder until the message commands exist: the text goes to the shell's alert.
void ShowAlertMessage(CommandCall* call) {
    uint8_t text[256];
    GetStringParameter(call, 1, text);
    ShowAlert(text);
}

// Placeholder until the message commands exist: the text goes to the confirmation alert.
void AskConfirmation(CommandCall* call) {
    uint8_t text[256];
    GetStringParameter(call, 1, text);
    ProcessRecord* p = CurrentProcessRecord();
    bool accepted = ShowConfirmAlert(text);
    if (p) p->ok = accepted ? 1 : 0;
    SetOKVariable();
}

// Placeholders until each command's theme is built: the command does nothing.
#define QZ_PENDING_COMMAND(name) \
    void name(CommandCall*) {}
QZ_PENDING_COMMAND(RefuseEntry)
QZ_PENDING_COMMAND(ExecuteFormulaText)
QZ_PENDING_COMMAND(ExportSelectionAsDif)
QZ_PENDING_COMMAND(ExportSelectionAsSylk)
QZ_PENDING_COMMAND(ImportDifDocument)
QZ_PENDING_COMMAND(ImportSylkDocument)
QZ_PENDING_COMMAND(TakeNamedFlag)
QZ_PENDING_COMMAND(ReleaseNamedFlag)
QZ_PENDING_COMMAND(OpenTableChartWindow)
QZ_PENDING_COMMAND(InstallErrorMethod)
QZ_PENDING_COMMAND(AskForText)
QZ_PENDING_COMMAND(ExportSelectionAsText)
QZ_PENDING_COMMAND(ImportTextDocument)
QZ_PENDING_COMMAND(DrawChartFromData)
QZ_PENDING_COMMAND(InstallDevicePollMethod)
QZ_PENDING_COMMAND(GetCurrentUser)
QZ_PENDING_COMMAND(ChangeCurrentUserPassword)
QZ_PENDING_COMMAND(InstallEventMethod)
QZ_PENDING_COMMAND(BeginTransaction)
QZ_PENDING_COMMAND(EditUsersAndGroups)
QZ_PENDING_COMMAND(ArrayToList)
QZ_PENDING_COMMAND(ListToArray)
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
QZ_PENDING_COMMAND(CompressPicture)
QZ_PENDING_COMMAND(GetPictureSize)
QZ_PENDING_COMMAND(ReadPictureFromDocument)
QZ_PENDING_COMMAND(WritePictureToDocument)
QZ_PENDING_COMMAND(TranscodePictureFile)
QZ_PENDING_COMMAND(EditDataSegments)
QZ_PENDING_COMMAND(GetPlatformInfo)
QZ_PENDING_COMMAND(SetOtherProcessVariables)
QZ_PENDING_COMMAND(GetOtherProcessVariables)
QZ_PENDING_COMMAND(GetProcessNumberByName)
QZ_PENDING_COMMAND(StartProcessVariant)
QZ_PENDING_COMMAND(NewList)
QZ_PENDING_COMMAND(AppendToList)
QZ_PENDING_COMMAND(DisposeList)
QZ_PENDING_COMMAND(GetListItem)
QZ_PENDING_COMMAND(GetSelectedListLine)
QZ_PENDING_COMMAND(CountListLines)
QZ_PENDING_COMMAND(SelectListLine)
QZ_PENDING_COMMAND(RedrawListVariable)
QZ_PENDING_COMMAND(LoadListFromChoiceList)
QZ_PENDING_COMMAND(SaveListAsChoiceList)
QZ_PENDING_COMMAND(SetListItem)
QZ_PENDING_COMMAND(SetListItemProperties)
QZ_PENDING_COMMAND(SetListProperties)
QZ_PENDING_COMMAND(ExpandAllListItems)
QZ_PENDING_COMMAND(GetPictureProperties)
QZ_PENDING_COMMAND(GetFontList)
QZ_PENDING_COMMAND(GetFontNumber)
QZ_PENDING_COMMAND(GetFontName)
QZ_PENDING_COMMAND(ConvertMacToWindowsText)
QZ_PENDING_COMMAND(ConvertWindowsToMacText)
QZ_PENDING_COMMAND(CreateApplicationResourceFile)
QZ_PENDING_COMMAND(OpenApplicationResourceFile)
QZ_PENDING_COMMAND(CloseApplicationResourceFile)
QZ_PENDING_COMMAND(GetResourceTypes)
QZ_PENDING_COMMAND(GetResourceList)
QZ_PENDING_COMMAND(DeleteResource)
QZ_PENDING_COMMAND(GetPictureResource)
QZ_PENDING_COMMAND(SetPictureResource)
QZ_PENDING_COMMAND(GetTextResource)
QZ_PENDING_COMMAND(SetTextResource)
QZ_PENDING_COMMAND(GetStringResource)
QZ_PENDING_COMMAND(SetStringResource)
QZ_PENDING_COMMAND(GetResourceData)
QZ_PENDING_COMMAND(SetResourceFromBlob)
QZ_PENDING_COMMAND(GetStringListItem)
QZ_PENDING_COMMAND(StringListToArray)
QZ_PENDING_COMMAND(ArrayToStringList)
QZ_PENDING_COMMAND(ReadResourceName)
QZ_PENDING_COMMAND(WriteResourceName)
QZ_PENDING_COMMAND(ReadResourceAttributes)
QZ_PENDING_COMMAND(WriteResourceAttributes)
QZ_PENDING_COMMAND(GetColorIconAsPicture)
QZ_PENDING_COMMAND(ConvertTextToHtml)
QZ_PENDING_COMMAND(ConvertIsoTextToMac)
QZ_PENDING_COMMAND(DocumentToBlob)
QZ_PENDING_COMMAND(BlobToDocument)
QZ_PENDING_COMMAND(VariableToBlob)
QZ_PENDING_COMMAND(BlobToVariable)
QZ_PENDING_COMMAND(CompressBlobData)
QZ_PENDING_COMMAND(ExpandBlobData)
QZ_PENDING_COMMAND(GetBlobProperties)
QZ_PENDING_COMMAND(GetEngineListString)
QZ_PENDING_COMMAND(SquareRoot)
QZ_PENDING_COMMAND(IntegerToBlob)
QZ_PENDING_COMMAND(BlobToInteger)
QZ_PENDING_COMMAND(LongToBlob)
QZ_PENDING_COMMAND(BlobToLong)
QZ_PENDING_COMMAND(RealToBlob)
QZ_PENDING_COMMAND(BlobToReal)
QZ_PENDING_COMMAND(TextToBlob)
QZ_PENDING_COMMAND(BlobToText)
QZ_PENDING_COMMAND(ListToBlob)
QZ_PENDING_COMMAND(BlobToList)
QZ_PENDING_COMMAND(CopyBlobBytes)
QZ_PENDING_COMMAND(InsertBlobBytes)
QZ_PENDING_COMMAND(DeleteBlobBytes)
QZ_PENDING_COMMAND(GetPictureLibraryList)
QZ_PENDING_COMMAND(GetPictureFromLibrary)
QZ_PENDING_COMMAND(SetPictureInLibrary)
QZ_PENDING_COMMAND(DeleteLibraryPicture)
QZ_PENDING_COMMAND(SetTableTitles)
QZ_PENDING_COMMAND(SetFieldTitles)
QZ_PENDING_COMMAND(GetUserList)
QZ_PENDING_COMMAND(GetGroupList)
QZ_PENDING_COMMAND(GetUserProperties)
QZ_PENDING_COMMAND(SetUserProperties)
QZ_PENDING_COMMAND(GetGroupProperties)
QZ_PENDING_COMMAND(SetGroupProperties)
QZ_PENDING_COMMAND(DeleteUser)
QZ_PENDING_COMMAND(TestUserDeleted)
QZ_PENDING_COMMAND(StartWebService)
QZ_PENDING_COMMAND(StopWebService)
QZ_PENDING_COMMAND(SendWebFile)
QZ_PENDING_COMMAND(SetWebSelectionPaging)
QZ_PENDING_COMMAND(IsList)
QZ_PENDING_COMMAND(SetWebContextTimeout)
QZ_PENDING_COMMAND(DeleteListItem)
QZ_PENDING_COMMAND(InsertListItem)
QZ_PENDING_COMMAND(CopyList)
QZ_PENDING_COMMAND(FindListItemPosition)
QZ_PENDING_COMMAND(SelectListItemByReference)
QZ_PENDING_COMMAND(GetListItemProperties)
QZ_PENDING_COMMAND(GetListProperties)
QZ_PENDING_COMMAND(GetListItemParent)
QZ_PENDING_COMMAND(SetWebFolder)
QZ_PENDING_COMMAND(CopyVariablesToOtherProcess)
QZ_PENDING_COMMAND(CheckUserPassword)
QZ_PENDING_COMMAND(SetWebHomePage)
QZ_PENDING_COMMAND(IsNamedFlagTaken)
QZ_PENDING_COMMAND(SendWebBlob)
QZ_PENDING_COMMAND(IsWebContextProcess)
QZ_PENDING_COMMAND(GetWebCacheStatistics)
QZ_PENDING_COMMAND(SendWebRedirect)
QZ_PENDING_COMMAND(SetWebReplyHeader)
QZ_PENDING_COMMAND(RunImportWithSettings)
QZ_PENDING_COMMAND(RunExportWithSettings)
QZ_PENDING_COMMAND(PictureToGifBlob)
QZ_PENDING_COMMAND(IsProcessAborting)
QZ_PENDING_COMMAND(OpenWebAddress)
QZ_PENDING_COMMAND(SendWebText)
QZ_PENDING_COMMAND(ReadPictureFile)
QZ_PENDING_COMMAND(MakeThumbnail)
QZ_PENDING_COMMAND(WritePictureFile)
QZ_PENDING_COMMAND(GetPictureExportFormats)
QZ_PENDING_COMMAND(BlobToPicture)
QZ_PENDING_COMMAND(GetPostedFormItems)
QZ_PENDING_COMMAND(GetRunningMethodName)
QZ_PENDING_COMMAND(PictureToBlob)
QZ_PENDING_COMMAND(GetWebRequestHeader)
QZ_PENDING_COMMAND(QueryWebConnectionFlag)
QZ_PENDING_COMMAND(GetModuleEntryValue)
QZ_PENDING_COMMAND(GetFileIconPicture)


// Placeholder until the resource commands keep their stack: the current file stays.
void UseTopResourceFile() {}
// Placeholder until the resource file commands keep their stack: nothing to create.
void NewResourceFileStack() {}


// Placeholder until the resource file commands keep their stack: nothing to release.
void CloseResourceFileStack() {}
