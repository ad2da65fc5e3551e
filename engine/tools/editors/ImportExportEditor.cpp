// The import and export editors' entry points: the settings read from an
// optional BLOB, the dialog shown when asked, then the import or export run.
#include "engine/tools/editors/EditorMenus.h"
#include "engine/tools/editors/ImportExportDialogs.h"
#include "engine/tools/editors/ImportExportEditors.h"

#include "engine/db/StructureLoading.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

namespace {

// The settings written into the handle (its old contents replaced).
void WriteSettingsInto(ImportExportSettings* settings, Handle* stored) {
    HandleStream stream(stored);
    if (stream.OpenForWriting() != 0) return;
    settings->WriteSettings(&stream);
    stream.CloseAfterWriting(true);
}

// An empty BLOB holds no settings: the defaults apply (a column per field of
// the table), as without a BLOB.
bool HoldsSettings(Handle* stored) { return stored && *stored && TbxGetHandleSize(*stored) > 0; }

// Settings that cannot be read leave nothing to run: OK stays 0, and the
// alert says why (ReadSettings says it for settings of another program; a
// BLOB cut short is said here).
bool ReadSettingsOrSayWhy(ImportExportSettings* settings, HandleStream* stream) {
    if (settings->ReadSettings(stream)) return true;
    if (stream->GetError() != 0) ShowImportExportAlert(14, 0);
    return false;
}

UnicodeString255 PathOf(const uint8_t* path) {
    UnicodeString255 text;
    text.SetFromPascal(path);
    return text;
}

} // namespace

bool RunImportEditor(const uint8_t* path, Handle* stored, bool showDialog) {
    auto* settings = new ImportExportSettings(0);
    SetImportExportOk(0);
    if (path && path[0]) {
        UnicodeString255 text = PathOf(path);
        OpenImportDocument(settings, new DiskFile(&text, 0, 0));
    } else {
        ImportDataFromFile(settings);
    }
    bool run = settings->handler != nullptr;
    if (run && HoldsSettings(stored)) {
        HandleStream stream(stored);
        run = false;
        if (stream.OpenForReading() == 0) {
            const uint8_t format = settings->format;
            if (ReadSettingsOrSayWhy(settings, &stream)) {
                run = true;
                if (settings->format != format) ReprobeTextFormat(settings, settings->format);
                if (IsDatabaseCompiled() && settings->createTable) {
                    ShowImportExportAlert(16, 0);
                    settings->createTable = 0;
                    run = false;
                } else {
                    settings->ReleaseImportColumns();
                    settings->ReadImportColumns(&stream);
                }
            }
            stream.Close();
        }
        settings->pendingColumns = 1;
    }
    bool menusOff = false;
    if (run && showDialog) {
        SetMenuBarForEditor(true);
        menusOff = true;
        const bool accepted = RunImportDialog(settings);
        if (accepted && stored) WriteSettingsInto(settings, stored);
        run = accepted;
    } else if (run && !HoldsSettings(stored)) {
        settings->FillImportSourcesFromFields();
    }
    if (run) {
        RunImportLoop(settings->handler);
        SetImportExportOk(1);
        if (stored) WriteSettingsInto(settings, stored);
    }
    StoreCommandResults(settings);
    settings->CloseImportDocument();
    delete settings;
    if (menusOff) SetMenuBarForEditor(false);
    return true;
}

bool RunExportEditor(const uint8_t* path, Handle* stored, bool showDialog) {
    auto* settings = new ImportExportSettings(0);
    SetImportExportOk(0);
    AttachBareHandler(settings);
    bool readable = true;
    if (HoldsSettings(stored)) {
        HandleStream stream(stored);
        readable = stream.OpenForReading() == 0;
        if (readable) {
            readable = ReadSettingsOrSayWhy(settings, &stream);
            stream.Close();
        }
        settings->pendingColumns = 1;
    }
    if (path && path[0]) {
        UnicodeString255 text = PathOf(path);
        AttachExportDocument(settings, &text);
    }
    bool run = settings->handler != nullptr && readable;
    bool menusOff = false;
    if (run && showDialog) {
        SetMenuBarForEditor(true);
        menusOff = true;
        const bool accepted = RunExportDialog(settings);
        if (accepted && stored) WriteSettingsInto(settings, stored);
        run = accepted;
    } else if (run && !HoldsSettings(stored)) {
        settings->BuildExportColumnsFromFields();
    }
    if (run) {
        settings->handler->Rewind();
        if (settings->handler->recordCount != 0) {
            if (!settings->document) ChooseExportFile(settings);
            if (settings->document) {
                if (ImportExportFormat* writer = NewFormatHandler(settings, settings->format, 0)) {
                    AttachFormatHandler(settings, writer);
                    writer->Rewind();
                    // A document that cannot be made leaves OK 0.
                    SetImportExportOk(RunExportLoop(writer) ? 1 : 0);
                }
            }
        } else {
            ShowNoRecordsAlert(1);
        }
    }
    StoreCommandResults(settings);
    settings->CloseExportDocument();
    delete settings;
    if (menusOff) SetMenuBarForEditor(false);
    return true;
}
