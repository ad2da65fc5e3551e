// The import and export commands: a table's selection written to a
// document, or a document read into a table, in the format the command
// names; and the import and export editors run on a document, with their
// settings in a BLOB.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/editors/ImportExport.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "platform/toolbox/Catalog.h"

namespace {

// The fixed formats by selector of the table form routine (2 to 7).
struct FixedFormat {
    bool import;
    uint8_t format;
};
FixedFormat FixedFormatOf(int16_t selector) {
    switch (selector) {
    case kExportTextSelector: return {false, kDelimitedFormat};
    case kExportDifSelector: return {false, kDifFormat};
    case kExportSylkSelector: return {false, kSylkFormat};
    case kImportTextSelector: return {true, kDelimitedFormat};
    case kImportDifSelector: return {true, kDifFormat};
    default: return {true, kSylkFormat};
    }
}

// The editor commands' parameters: the document's path, the BLOB variable
// (0 when none) and whether the editor shows its dialog (one parameter, or
// "*" last).
struct EditorParameters {
    uint8_t name[256] = {0};
    int16_t blobAt = 0;
    bool showDialog = false;
};

EditorParameters ReadEditorParameters(CommandCall* call) {
    EditorParameters p;
    GetStringParameter(call, 1, p.name);
    switch (call->parameterCount) {
    case 1: p.showDialog = true; break;
    case 2:
        if (IsStarParameter(call, 2)) p.showDialog = true;
        else p.blobAt = 2;
        break;
    default:
        p.blobAt = 2;
        p.showDialog = IsStarParameter(call, 3);
        break;
    }
    return p;
}

void RunEditorCommand(CommandCall* call, bool import) {
    EditorParameters p = ReadEditorParameters(call);
    // The export's document path is in the Windows character set.
    if (!import && p.name[0]) TbxTextMacToWin(p.name + 1, p.name[0]);
    TypedValue scratch{};
    Handle blob = p.blobAt ? GetBlobParameter(call, p.blobAt, &scratch) : 0;
    Handle* given = p.blobAt ? &blob : nullptr;
    const bool done = import ? RunImportEditor(p.name, given, p.showDialog)
                            : RunExportEditor(p.name, given, p.showDialog);
    // The settings the editor left go back into the variable.
    if (done && p.blobAt) SetBlobParameterData(call, p.blobAt, blob, &scratch);
}

} // namespace

void RunFixedFormatTransfer(CommandCall* call, int16_t selector) {
    int16_t nameAt = 1;
    const int16_t table = CommandTable(call, &nameAt);
    if (!table) return;
    uint8_t name[256] = {0};
    GetStringParameter(call, nameAt, name);
    if (ProcessRecord* process = CurrentProcessRecord()) ShowPendingDebugWindow(process->currentLanguageWindow);
    const FixedFormat f = FixedFormatOf(selector);
    if (f.import) ImportCommand(name, table, f.format);
    else ExportCommand(name, table, f.format);
}

void ExportSelectionAsText(CommandCall* call) { RunTableFormCommand(call, kExportTextSelector); }
void ExportSelectionAsDif(CommandCall* call) { RunTableFormCommand(call, kExportDifSelector); }
void ExportSelectionAsSylk(CommandCall* call) { RunTableFormCommand(call, kExportSylkSelector); }
void ImportTextDocument(CommandCall* call) { RunTableFormCommand(call, kImportTextSelector); }
void ImportDifDocument(CommandCall* call) { RunTableFormCommand(call, kImportDifSelector); }
void ImportSylkDocument(CommandCall* call) { RunTableFormCommand(call, kImportSylkSelector); }
void RunImportWithSettings(CommandCall* call) { RunEditorCommand(call, true); }
void RunExportWithSettings(CommandCall* call) { RunEditorCommand(call, false); }
