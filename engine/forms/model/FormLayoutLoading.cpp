// Building layouts from stored forms (chunked or the older stream of object
// blocks), storing them back, the picture of a stored form, and the import
// of a form's object methods from another resource file.
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormLayouts.h"

#include "engine/services/Alerts.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "platform/toolbox/Devices.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns form resources into page lists and back. BuildFormObjects fetches the resource and holds
// it in place while ReadStoredLayout decodes one of three formats: a chunk stream, a paged run of
// object blocks or a bare run for one page. StoreForm writes chunks. LoadFormLayout builds a
// temporary layout just to draw its picture, and ReadPluginForm copies method resources between
// files and stores the form again when a method number had to change. Reader state, default name
// counters and alert switches travel through the global gLayouts, so calls that nest must save and
// restore what they change there.
constexpr FourCharCode kFormResource = MakeFourCharCode("FOQZ");
// Bounds the recursion for groups inside groups, so damaged data cannot use up the stack.
constexpr int kMaxBlockDepth = 32;

void ReportAlert(int16_t list, int16_t index) {
    if (!gLayouts.reportErrors) return;
    uint8_t message[256] = {};
    GetIndexedString(message, list, index);
    ShowAlert(message);
}

// Null for an unknown type is part of the format's reading: BuildFormObjectsFromRecords ends the
// current list on it. The caller owns the new object.
FormObject* NewObjectOfType(uint8_t type, FormLayout* layout) {
    switch (type) {
    case kFieldObjectType: return new FieldFormObject(layout);
    case kRectObjectType: return new RectFormObject(layout);
    case kRoundRectObjectType: return new RoundRectFormObject(layout);
    case kOvalObjectType: return new OvalFormObject(layout);
    case kTextObjectType: return new TextFormObject(layout);
    case kLineObjectType: return new LineFormObject(layout);
    case kActiveObjectType: return new VariableFormObject(layout);
    case kPictureObjectType: return new PictureFormObject(layout);
    case kSubformObjectType: return new MultiFormObject(layout);
    case kGroupObjectType: return new GroupFormObject(layout);
    case kGridObjectType: return new GridFormObject(layout);
    case kFramedTextObjectType: return new GroupBoxFormObject(layout);
    default: return nullptr;
    }
}

// A field whose table cannot be found is kept; only a number above the table's field count is
// rejected.
bool FieldBeyondTable(const FieldFormObject* field) {
    Handle table = field->FieldTable();
    return table && field->fieldNumber > FieldCountOf(table);
}

// Maps stored font numbers to the local ones by font name. The resource holds a 2-byte count, then
// per font a 2-byte number, a length byte and the name. It needs the page table to exist and runs
// before the current page's list is taken from it.
void ApplyFontResource(FormLayout* layout, int16_t id, bool engineDialog) {
    Handle fonts = engineDialog ? TbxGetResource(MakeFourCharCode("FON#"), id)
                                : GetResource(MakeFourCharCode("FON#"), id, 1);
    if (!fonts) return;
    std::vector<FontNameEntry> table;
    const uint8_t* p = TbxDeref(fonts);
    int32_t size = TbxGetHandleSize(fonts), at = 2;
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, p, 2);
    for (int16_t i = 0; i < count && at + 3 <= size; ++i) {
        FontNameEntry e = {};
        std::memcpy(&e.number, p + at, 2);
        uint8_t n = std::min<uint8_t>(p[at + 2], 31);
        if (at + 3 + n > size) break;
        e.name[0] = n;
        std::memcpy(e.name + 1, p + at + 3, n);
        // Moves on by the stored length, not the one cut to 31, and then to an even offset: an
        // entry at 2 with a 6-letter name ends at 11, so the next one starts at 12.
        at += 3 + p[at + 2];
        if (at & 1) ++at;
        e.local = e.number;
        TbxGetFNum(e.name, &e.local);
        table.push_back(e);
    }
    if (!engineDialog) ReleaseResource(fonts);
    for (const FormPage& page : layout->pages->pages)
        for (FormObject* o = page.first; o; o = o->next) o->RenumberFont(table);
}

} // namespace

// Reads blocks until the bytes run out or an unknown type ends the list, leaving cursor and left
// behind what was used so that the next list can go on from there. A negative left is the sign of
// damaged data: it stops every level of the recursion, and the caller then discards what was
// built. The list is returned in either case.
FormObject* BuildFormObjectsFromRecords(const uint8_t** cursor, int32_t* left, FormLayout* layout,
                                        FormObject** lastObject, int depth) {
    FormObject* first = nullptr;
    FormObject* last = nullptr;
    *lastObject = nullptr;
    if (depth > kMaxBlockDepth) {
        *left = -1;
        return nullptr;
    }
    while (*left > 0) {
        if (*left < 2) {
            *left = -1;
            break;
        }
        // A block starts with two bytes, of which only the first is used, as the type.
        uint8_t type = (*cursor)[0];
        *cursor += 2;
        *left -= 2;
        FormObject* object = NewObjectOfType(type, layout);
        if (!object) break;
        int32_t used = object->LoadFromBlock(*cursor, *left);
        if (used < 0) {
            delete object;
            *left = -1;
            ReportAlert(91, 14);
            break;
        }
        if (object->name[0] == 0) object->GiveDefaultName();
        *left -= used;
        // An object may claim more than remains: 14 bytes out of 10 leave -4. The cursor then
        // stays put, and the check at the end of the loop stops the reading.
        if (*left >= 0) *cursor += used;
        // The members follow their group's block directly and are read as a list of their own,
        // whose end is an unknown type or the end of the data.
        if (object->IsGroup() && *left > 0) {
            FormObject* membersLast;
            FormObject* members = BuildFormObjectsFromRecords(cursor, left, layout, &membersLast, depth + 1);
            static_cast<GroupFormObject*>(object)->SetMembers(members);
        }
        // The field's bytes are already consumed, so dropping it does not disturb the blocks after
        // it. The flag limits the alert to one per form, as ReadStoredLayout resets it.
        if (object->IsField() && FieldBeyondTable(static_cast<FieldFormObject*>(object))) {
            delete object;
            if (!gLayouts.warnedField) {
                gLayouts.warnedField = true;
                ReportAlert(803, 70);
            }
        } else {
            object->previous = last;
            if (last) last->next = object;
            else first = object;
            last = object;
        }
        if (*left < 0) break;
    }
    *lastObject = last;
    return first;
}

// Works on raw pointers into the resource, so the caller must keep the handle locked throughout.
// The outcome is told by gUtil.LastToolboxError and by the pages in the layout, not by a return
// value.
void ReadStoredLayout(FormLayout* layout, Handle resource, int16_t id, bool engineDialog,
                      std::vector<int16_t>* methodIds) {
    gLayouts.warnedField = false;
    gLayouts.counters = DefaultNameCounters{};
    if (gLayouts.formOption == 0) layout->properties.flags |= 0x1800;
    // Frees the old objects first, because the chunk branch later replaces the page table pointer
    // without freeing it.
    layout->ClearPages();
    int32_t size = TbxGetHandleSize(resource);
    const uint8_t* data = TbxDeref(resource);
    // MROF is FORM with its bytes reversed, so the mark is accepted in either byte order.
    bool chunked = size >= 4 && (std::memcmp(data, "FORM", 4) == 0 || std::memcmp(data, "MROF", 4) == 0);
    if (chunked) {
        FormChunkReaderState s = {};
        s.layout = layout;
        s.font = FontAttributes{0, 0, 0, 0, -1, 0};
        s.properties = layout->properties;
        s.propertiesExtra = layout->propertiesExtra;
        s.methodIds = methodIds;
        // A read that starts inside another one would replace the outer reader's state, so it is
        // put back afterwards.
        FormChunkReaderState* saved = gLayouts.reading;
        gLayouts.reading = &s;
        // The status that remains when the stream cannot be opened.
        int32_t status = -36;
        if (ChunkStream* stream = OpenHandleStream(resource, 0)) {
            status = ReadChunkFile(stream, FormLayoutHandlers());
            // The reader's -2 is taken as a normal end. An error from closing counts only if the
            // reading itself went well, so the first error is the one kept.
            if (status == -2) status = 0;
            OSErr closed = CloseStream(stream);
            if (status == 0) status = closed;
        }
        gLayouts.reading = saved;
        // Every declared page ends with its own chunk: a stream that stops
        // before the last one lost objects (a damaged length ends a group
        // early). Half a form is not the form, and saved again it would
        // lose the rest for good.
        if (status == 0 && s.pages && s.pageIndex <= s.pages->lastPage) status = kChunkMalformed;
        FreeUnplacedObjects(&s);
        layout->properties = s.properties;
        // On success the page table passes to the layout. Otherwise it is freed here and the
        // layout is left without pages.
        if (status == 0 && s.pages) {
            layout->pages = s.pages;
        } else if (s.pages) {
            FreePageTable(s.pages);
        }
        gUtil.LastToolboxError = int16_t(status);
        layout->lookNumber = int16_t(layout->properties.look);
        layout->lookProc = layout->lookNumber > 0 ? GetLookProc(layout->lookNumber) : nullptr;
    } else if (size >= 4 && data[0] == 13) {
        int16_t lastPage;
        std::memcpy(&lastPage, data + 2, 2);
        // The count comes from the file, and at least page 1 must exist because the reading starts
        // there. Page 0 stays empty in this format.
        lastPage = std::max<int16_t>(lastPage, 1);
        layout->MakePages(lastPage);
        const uint8_t* cursor = data + 4;
        int32_t left = size - 4;
        // Each page's list ends at an unknown type, and the next page begins right behind it
        // through the shared cursor.
        for (int16_t p = 1; p <= lastPage && left > 0; ++p) {
            FormObject* last;
            FormObject* first = BuildFormObjectsFromRecords(&cursor, &left, layout, &last);
            layout->pages->pages[size_t(p)] = FormPage{first, last};
            if (left < 0) break;
        }
        // Deletes whatever was read before the damage and leaves an empty form with pages 0 and 1.
        if (left < 0) layout->MakePages(1);
        ApplyFontResource(layout, id, engineDialog);
        gUtil.LastToolboxError = 0;
    } else {
        layout->MakePages(1);
        const uint8_t* cursor = data;
        int32_t left = size;
        FormObject* last;
        FormObject* first = BuildFormObjectsFromRecords(&cursor, &left, layout, &last);
        layout->pages->pages[1] = FormPage{first, last};
        if (left < 0) layout->MakePages(1);
        gUtil.LastToolboxError = 0;
    }
    // The names given during the read moved these counters on; the layout keeps them and StoreForm
    // saves them with the form.
    layout->counters = gLayouts.counters;
    // The current page's objects live in the layout's own list: a form whose
    // only page is page 0 has that page current, or its objects would be
    // out of reach and written over when the page is stored.
    if (layout->pages) {
        layout->currentPage = layout->pages->lastPage >= 1 ? 1 : 0;
        layout->first = layout->pages->pages[size_t(layout->currentPage)].first;
        layout->last = layout->pages->pages[size_t(layout->currentPage)].last;
    }
}

// Returns true on every path, also when the resource is missing. A caller sees from layout->pages
// whether there is anything to work with.
bool BuildFormObjects(FormLayout* layout) {
    int16_t id = layout->reference ? layout->reference->formId : 0;
    if (id == 0) return true;
    bool engineDialog = InEngineDialogProcess();
    Handle resource = engineDialog ? TbxGetResource(kFormResource, id) : GetResource(kFormResource, id, 1);
    OSErr error = engineDialog ? TbxResError() : ResourceManagerError();
    if (!resource || error != noErr) return true;
    if (engineDialog) {
        // Reading allocates objects while pointers into the resource are in use, so the handle
        // must neither move nor be purged until it is done.
        TbxLockHandle(resource);
        TbxHNoPurge(resource);
    } else {
        LockResource(resource);
        ClearResourceReleased(resource);
    }
    ReadStoredLayout(layout, resource, id, engineDialog, nullptr);
    if (engineDialog) {
        TbxUnlockHandle(resource);
        TbxHPurge(resource);
    } else {
        UnlockResource(resource);
        ReleaseResource(resource);
    }
    return true;
}

// Sorts the entry order before writing, unless the form keeps its own, so the live layout may be
// reordered by saving. It only fills the handle; marking the resource changed and updating the
// file are left to the caller.
bool FormLayout::StoreForm(Handle handle) {
    StoreCurrentPage();
    SortEntryOrder(false);
    properties.look = lookNumber;
    if (!pages) return false;
    return WriteFormChunks(handle, pages, &properties, &counters);
}

// Returns a picture that the caller owns, or 0 for index 0. The visited list is handed through to
// the drawing for the inheritance check.
Handle LoadFormLayout(Handle tableDefinition, int16_t formIndex, bool withLook, std::vector<int16_t>* visited) {
    if (formIndex == 0) return 0;
    FormLayout* layout = new FormLayout;
    FormReference reference = {FormListEntryId(TableFormList(tableDefinition), formIndex), 0};
    // The context goes first, so that SetFormReference can fill in the table of a reference that
    // starts without one.
    layout->SetContext(tableDefinition);
    layout->SetFormReference(&reference);
    bool report = gLayouts.reportErrors;
    // Alerts are off while this form is read, and the earlier setting is restored, so an outer
    // load keeps its own.
    gLayouts.reportErrors = false;
    BuildFormObjects(layout);
    gLayouts.reportErrors = report;
    GrafPtr saved;
    TbxGetPort(&saved);
    Handle picture = layout->MakePagePicture(false, 1, true, withLook, visited);
    TbxSetPort(saved);
    // The layout points to the local reference, so it has to be gone before this function returns.
    delete layout;
    return picture;
}

// Copies the methods of a form's active objects, as CCHE and CCQZ resources, from the source file
// into the structure file, and gives a method a new number where its old one is taken there.
void ReadPluginForm(int16_t formId, int16_t sourceFile, int16_t structureFile) {
    FormLayout* layout = new FormLayout;
    FormReference reference = {formId, 0};
    layout->SetFormReference(&reference);
    BuildFormObjects(layout);
    layout->StoreCurrentPage();
    bool changed = false;
    for (int32_t p = 0; layout->pages && p <= layout->pages->lastPage; ++p) {
        // Groups are entered, as their members can have methods too.
        for (FormElementLink link(layout->pages->pages[size_t(p)].first, false, true); link.Current();
             link.Next()) {
            FormObject* o = link.Current();
            if (!o->IsActive()) continue;
            auto* active = static_cast<ActiveFormObject*>(o);
            int16_t m = active->methodNumber;
            if (m == 0) continue;
            UseResourceFile(sourceFile);
            Handle code = GetResourceCurrentFile(MakeFourCharCode("CCHE"), m);
            // A detached handle no longer belongs to the source file, which it must not when
            // AddResource puts it into another one.
            if (code) DetachResource(code);
            Handle method = GetResourceCurrentFile(MakeFourCharCode("CCQZ"), m);
            if (method) DetachResource(method);
            UseResourceFile(structureFile);
            int16_t id = m;
            // If method 5 already exists in the structure file and the free number found is 1200,
            // both resources are added as 1200 and the object refers to 1200. The existing method
            // is left unchanged.
            if (Handle existing = GetResourceCurrentFile(MakeFourCharCode("CCQZ"), m)) {
                ReleaseResource(existing);
                id = UniqueResourceId(MakeFourCharCode("CCQZ"));
                if (id == 0) id = m;
                if (id != m) {
                    active->methodNumber = id;
                    changed = true;
                }
            }
            if (code) AddResource(code, MakeFourCharCode("CCHE"), id);
            if (method) AddResource(method, MakeFourCharCode("CCQZ"), id);
            if (code || method) UpdateResourceFile(structureFile);
        }
    }
    UseResourceFile(structureFile);
    // The stored form still holds the old method numbers, so it is rewritten only when one of them
    // changed.
    if (changed) {
        if (Handle form = GetResource(kFormResource, formId, 1)) {
            if (layout->StoreForm(form)) {
                // Without the mark the update would not write the new contents to the file.
                MarkResourceChanged(form);
                UpdateResourceFile(structureFile);
                // After a failed update the handle holds the only copy of the new form, so it is
                // not released.
                if (ResourceManagerError() == noErr) ReleaseResource(form);
            }
        }
    }
    delete layout;
}

bool RejectPluginFormCall(int16_t, bool) {
    return false;
}
bool RejectPluginFormCall3(Handle, int16_t, bool) {
    return false;
}
