// Opening a built application the way the engine opens a database, to show
// that what the builder made is a database the engine accepts, and what it
// holds: its tables and their record counts from the data file.
#include "tools/appbuild/AppBuilder.h"

#include "engine/services/Alerts.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/core/Errors.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <filesystem>

namespace {

// The cache the open reads the data file's directories into.
constexpr int32_t kCheckCacheSize = 4 << 20;

// The names are Pascal strings: the first byte is the length and the characters follow without a
// terminator. The bytes 3, 'a', 'b', 'c' give "abc", and a length of 0 gives an empty string.
std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The open gives the running code one table context per table, which a
// language process releases when it ends; the check runs outside any
// process and releases them itself. Built structures have no subtables, so
// a context's list record has no nested records.
void ReleaseTableContexts() {
    // The array is absent if no contexts were made, for instance when the open was refused early.
    // Slots without a context are null and are skipped below.
    if (!CurrentTableContexts) return;
    for (int t = 0; t < kTableContextSlots; ++t) {
        TableContext* context = CurrentTableContexts[t];
        if (!context) continue;
        // The list record is reachable only through its context, so it has to be disposed of
        // before the context is deleted.
        if (context->listRecord) TbxDisposeHandle(context->listRecord);
        delete context;
    }
    delete[] CurrentTableContexts;
    // Clearing the global makes a repeated call return at once instead of freeing the array twice.
    CurrentTableContexts = nullptr;
}

// Both a refused open and a finished report end here, so each step has to cope with a database
// that is only partly open. The cache area, which was set up before the open, is freed last.
void CloseEverything() {
    ReleaseTableContexts();
    CloseDatabaseFiles();
    ResetDatabaseState();
    ResetErrorReporting();
    FreeCacheArea();
}

std::string At(const Rect& r) {
    // A rectangle holds its edges, so the size is worked out by subtraction: left 10, top 20,
    // right 110, bottom 36 prints as " at 10,20 100 by 16".
    return " at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
           " by " + std::to_string(r.bottom - r.top);
}

std::string FieldName(int16_t table, int16_t field) {
    // The buffers start zeroed, so a name that is not filled in reads as an empty Pascal string.
    uint8_t t[256] = {}, f[256] = {};
    GetTableName(table, t);
    GetFieldNameText(GetTableDefinition(table), field, f, 31, 0);
    return Text(t) + "." + Text(f);
}

// Each form of each table as the engine's loader makes it: its pages and
// their objects.
std::string DescribeForms() {
    std::string out;
    // Tables, and the forms in each table's list, are numbered from 1, so both loops include the
    // count itself.
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        Handle list = TableFormList(GetTableDefinition(t));
        uint8_t table[256] = {};
        GetTableName(t, table);
        for (int16_t e = 1; e <= FormListCount(list); ++e) {
            uint8_t name[256] = {};
            FormListEntryName(list, e, name);
            LoadFormByNumber(FormListEntryId(list, e), nullptr, true);
            // The loader leaves its result in gForms.currentForm. Taking the handle and clearing
            // the global makes this loop the form's owner, which disposes of it once its objects
            // are listed.
            Handle form = gForms.currentForm;
            gForms.currentForm = 0;
            // The input form is tested first, so a form that is the default for both roles is
            // reported as the input form only.
            const char* role = e == FormListDefaultForm(list, false) ? "input form"
                               : e == FormListDefaultForm(list, true) ? "output form"
                                                                       : "form";
            if (!form) {
                out += "  " + Text(table) + " " + Text(name) + ": the engine cannot load it (error " +
                       std::to_string(gUtil.LastToolboxError) + ")\n";
                // A form that fails to load becomes a line in the report and the listing goes on;
                // it does not make the whole check fail.
                continue;
            }
            const FormRecord* f = FormObjectAs<FormRecord>(form);
            out += "  " + Text(table) + " " + Text(name) + " (" + role + ", " + std::to_string(f->lastPage) +
                   " pages, " + std::to_string(f->width) + " by " + std::to_string(f->height) + ")\n";
            // Pages are listed from 1 to lastPage, and the objects of a page form a chain through
            // their next handles that ends at a null one.
            for (int16_t page = 1; page <= FormObjectAs<FormRecord>(form)->lastPage; ++page)
                for (Handle o = FormObjectAs<FormRecord>(form)->pages[page].first; o; o = FormObjectOf(o)->next) {
                    const FormObjectRecord* r = FormObjectOf(o);
                    std::string line = "    " + std::to_string(page) + ": ";
                    if (r->type == kFieldObjectType) {
                        const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(o);
                        // A table number of 0 in the object stands for the table that owns the
                        // form, so t is used in its place.
                        line += "field " + FieldName(field->table ? field->table : t, field->field);
                        // Method number 0 means that the object has no method, and nothing is
                        // added to the line.
                        if (field->methodNumber) line += " with method " + std::to_string(field->methodNumber);
                    } else if (r->type == kTextObjectType) {
                        const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(o);
                        // The characters are copied by textLength, since the text has its own
                        // handle and its length is kept in the record. An object without a text
                        // handle prints an empty pair of quotes.
                        line += "text \"" +
                                (text->text ? std::string(reinterpret_cast<const char*>(TbxDeref(text->text)),
                                                          size_t(text->textLength))
                                            : std::string()) +
                                "\"";
                    } else if (r->type == kActiveObjectType) {
                        const ActiveObjectRecord* a = FormObjectAs<ActiveObjectRecord>(o);
                        line += "button " + Text(a->variableName) + " \"" + Text(a->title) + "\" action " +
                                std::to_string(a->optionBytes[0]);
                        if (a->methodNumber) line += " with method " + std::to_string(a->methodNumber);
                    } else if (r->type == kSubformObjectType) {
                        const SubformObjectRecord* subform = FormObjectAs<SubformObjectRecord>(o);
                        uint8_t related[256] = {};
                        // A table is referred to by its negated number: -3 names table 3. For zero
                        // or a positive value the name stays empty.
                        if (subform->tableReference < 0) GetTableName(int16_t(-subform->tableReference), related);
                        line += "subform of " + Text(related) + " with form " + Text(subform->listFormName);
                    } else {
                        // Other kinds of object are still listed, by type number, so the report
                        // leaves nothing on a page out.
                        line += "object of type " + std::to_string(r->type);
                    }
                    out += line + At(r->rect) + "\n";
                }
            DisposeFormObject(form);
        }
    }
    // The heading is added only when there is at least one line, so a database without forms gets
    // no empty section.
    return out.empty() ? out : "and its forms, as the engine loads them:\n" + out;
}

} // namespace

bool OpenBuiltDatabase(const std::string& structurePath, std::string* report, std::string* error) {
    FSSpec location;
    // The path is checked before anything is allocated, so this failure can return without calling
    // CloseEverything. A directory is turned down here as well.
    if (!std::filesystem::is_regular_file(structurePath) || TbxPathToFSSpec(structurePath.c_str(), &location) != noErr) {
        *error = structurePath + ": no such structure file";
        return false;
    }
    if (!InitCacheArea(kCheckCacheSize)) {
        *error = structurePath + ": no memory for the database cache";
        return false;
    }
    uint8_t none[1] = {0};
    // An empty alert is shown first so that the message read after a refused open is not one left
    // by an earlier alert.
    ShowAlert(none);
    int16_t refused = OpenDatabase(&location);
    // A result of 0 is not enough: the engine must also have marked the database as opened. The
    // error can therefore carry code 0.
    if (refused != 0 || !gDatabase.databaseOpened) {
        // The alert text is copied before CloseEverything, which resets the error reporting.
        std::string why = Text(LastAlertMessage());
        *error = structurePath + ": the engine does not open it (code " + std::to_string(refused) + ")" +
                 (why.empty() ? std::string() : ": " + why);
        CloseEverything();
        return false;
    }
    const int16_t tables = GetTableCount();
    *report = std::filesystem::path(structurePath).filename().string() + " opens as a database of " +
              std::to_string(tables) + " tables:\n";
    for (int16_t t = 1; t <= tables; ++t) {
        uint8_t name[256];
        GetTableName(t, name);
        *report += "  " + Text(name) + ": " + std::to_string(TableRecordCount(t)) + " records\n";
    }
    *report += DescribeForms();
    // The record counts and the forms are read from the open database, so it is closed only once
    // the report is complete.
    CloseEverything();
    return true;
}
