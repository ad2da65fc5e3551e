// Methods moved between the open structure and transfer files ('QZTR'
// resource files holding one method): a project method leaves with its code
// ('CCQZ'), its text ('CCHE') and its 44-byte method entry ('TPQZ' 128), and
// comes back under its id or a fresh one when the id is taken. A form method
// travels with its form ('FOQZ' and its text 'FOHE' under the form's id), its
// table's name ('TBQZ' 128), its form-list entry ('form' 128) and the code
// and text of its objects' methods; it comes back as a new form of that
// table.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/util/Runtime.h"
#include "engine/core/MethodTables.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceFile.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/text/TextComparison.h"
#include "engine/forms/dialogs/TextEditor.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kTransferFileType = MakeFourCharCode("QZTR");
constexpr FourCharCode kCodeType = MakeFourCharCode("CCQZ");
constexpr FourCharCode kTextType = MakeFourCharCode("CCHE");
constexpr FourCharCode kEntryType = MakeFourCharCode("TPQZ");
constexpr int16_t kEntryId = 128;
constexpr FourCharCode kFormType = MakeFourCharCode("FOQZ");
constexpr FourCharCode kFormTextType = MakeFourCharCode("FOHE");
constexpr FourCharCode kTableNameType = MakeFourCharCode("TBQZ");
constexpr FourCharCode kFormEntryType = MakeFourCharCode("form");
constexpr int16_t kFormMethod = 1;
constexpr int16_t kProjectMethod = 2;
// `result` when the user cancelled or there was nothing to move.
constexpr int16_t kNothingMoved = 1;

// A copy of a resource of the current file chain, 0 when there is none.
Handle CopyOfResource(FourCharCode type, int16_t id) {
    Handle resource = GetResource(type, id, 0);
    if (!resource) return 0;
    Handle copy = resource;
    return TbxHandToHand(&copy) == noErr ? copy : Handle(0);
}

// Adds a copy to the current file; false when the manager refuses it.
bool AddCopy(Handle copy, FourCharCode type, int16_t id) {
    if (!copy) return true;
    AddResource(copy, type, id);
    if (ResourceManagerError() != noErr) {
        TbxDisposeHandle(copy);
        return false;
    }
    return true;
}

// A resource to write into a transfer file: a copy the writer takes.
struct TransferResource {
    FourCharCode type;
    int16_t id;
    Handle copy;
};

// The code and text of the methods of a stored form's objects, copied from
// the current file chain.
void AddObjectMethods(int16_t formId, Handle tableDefinition, std::vector<TransferResource>* out) {
    FormLayout layout;
    FormReference reference = {formId, tableDefinition};
    layout.SetFormReference(&reference);
    BuildFormObjects(&layout);
    layout.StoreCurrentPage();
    std::vector<int16_t> seen;
    for (int32_t p = 0; layout.pages && p <= layout.pages->lastPage; ++p) {
        for (FormElementLink link(layout.pages->pages[size_t(p)].first, false, true); link.Current(); link.Next()) {
            FormObject* o = link.Current();
            if (!o->IsActive()) continue;
            const int16_t m = static_cast<ActiveFormObject*>(o)->methodNumber;
            if (m == 0 || std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
            seen.push_back(m);
            out->push_back({kCodeType, m, CopyOfResource(kCodeType, m)});
            out->push_back({kTextType, m, CopyOfResource(kTextType, m)});
        }
    }
}

// 387: method `long1` (`lineCount` 1 a form method, 2 a project method)
// written into a new transfer file, named by `text` in the structure's
// folder or chosen with the save dialog.
void ExportMethod(EngineCallbackBlock* block) {
    const int16_t id = int16_t(block->long1.Get());
    FormMethodPlace form{};
    int16_t position = 0;
    if (block->lineCount == kFormMethod) FindFormMethodById(block->long1.Get(), &form);
    else if (block->lineCount == kProjectMethod)
        position = FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount), id);
    if (position == 0 && form.id == 0) {
        block->result = kNothingMoved;
        return;
    }

    uint8_t name[256];
    std::memcpy(name, block->text, size_t(block->text[0]) + 1);
    DocumentReply reply{};
    SaveDocumentDialog(name, nullptr, 0, kTransferFileType, 0, &reply, 0);
    if (!reply.good) {
        block->result = kNothingMoved;
        return;
    }

    const int16_t previous = CurrentResourceFile();
    UseResourceFile(StructureResourceRef);
    std::vector<TransferResource> resources;
    bool complete = true;
    if (form.id) {
        const Handle definition = GetTableDefinition(form.table);
        Handle tableName = TbxNewHandleClear(32);
        if (tableName) GetTableName(form.table, TbxDeref(tableName));
        Handle entry = TbxNewHandle(kFormListEntrySize);
        if (entry)
            std::memcpy(TbxDeref(entry),
                        TbxDeref(TableFormList(definition)) + kFormListHeaderSize +
                            kFormListEntrySize * (form.entry - 1),
                        kFormListEntrySize);
        Handle stored = CopyOfResource(kFormType, form.id);
        complete = tableName && entry && stored;
        resources = {{kFormType, form.id, stored},
                     {kFormTextType, form.id, CopyOfResource(kFormTextType, form.id)},
                     {kTableNameType, kEntryId, tableName},
                     {kFormEntryType, kEntryId, entry}};
        AddObjectMethods(form.id, definition, &resources);
    } else {
        Handle record = TbxNewHandle(int32_t(sizeof(MethodTableEntry)));
        if (record) std::memcpy(TbxDeref(record), MethodTableAt(int16_t(position - 1)), sizeof(MethodTableEntry));
        complete = record != 0;
        resources = {{kCodeType, id, CopyOfResource(kCodeType, id)},
                     {kTextType, id, CopyOfResource(kTextType, id)},
                     {kEntryType, kEntryId, record}};
    }

    TbxFSpDelete(&reply.location);
    gResources.ResourceManagerError = 0;
    // The new file comes back open.
    const int16_t file = complete ? CreateResourceFile(&reply.location, EngineCreatorCode, kTransferFileType) : 0;
    bool written = file > 0;
    if (written) {
        UseResourceFile(file);
        for (TransferResource& r : resources) {
            written = written && AddCopy(r.copy, r.type, r.id);
            if (written) r.copy = 0;
        }
        UpdateResourceFile(file);
        CloseResourceFile(file);
    }
    for (const TransferResource& r : resources)
        if (r.copy) TbxDisposeHandle(r.copy);
    UseResourceFile(previous);
    block->result = written ? ResourceManagerError() : int16_t(kNothingMoved);
}

// The form of a transfer file (the current file) as a new form of the table
// its 'TBQZ' 128 names: stored under a new id with its listed entry, its text
// under the same id, then read once by the plug-in form reader, which brings
// its objects' methods over from the file. False when nothing could be read.
bool ImportForm(int16_t file) {
    Handle tableName = GetResourceCurrentFile(kTableNameType, kEntryId);
    Handle listed = GetResourceCurrentFile(kFormEntryType, kEntryId);
    Handle stored = GetIndexedResource(kFormType, 1);
    if (!tableName || !listed || !stored || TbxGetHandleSize(tableName) < 1 ||
        TbxGetHandleSize(listed) < kFormListEntrySize)
        return false;
    uint8_t wanted[32];
    wanted[0] = std::min<uint8_t>(TbxDeref(tableName)[0], 31);
    std::memcpy(wanted + 1, TbxDeref(tableName) + 1,
                std::min<size_t>(wanted[0], size_t(TbxGetHandleSize(tableName) - 1)));
    int16_t table = 0;
    for (int16_t t = 1; t <= GetTableCount() && !table; ++t) {
        uint8_t name[32];
        GetTableName(t, name);
        if (CompareVariableNames(name, wanted) == 0) table = t;
    }
    if (!table) return false;
    int16_t sourceId = 0;
    FourCharCode type = 0;
    GetResourceInfo(stored, &sourceId, &type);
    uint8_t entry[kFormListEntrySize];
    std::memcpy(entry, TbxDeref(listed), sizeof entry);
    Handle form = CopyOfResource(kFormType, sourceId);
    Handle text = GetResourceCurrentFile(kFormTextType, sourceId) ? CopyOfResource(kFormTextType, sourceId)
                                                                    : Handle(0);
    if (!form) {
        if (text) TbxDisposeHandle(text);
        return false;
    }

    UseResourceFile(StructureResourceRef);
    gResources.ResourceManagerError = 0;
    int16_t id = 0, index = 0;
    if (!StoreFormResource(GetTableDefinition(table), entry, form, &id, &index)) {
        if (text) TbxDisposeHandle(text);
        return false;
    }
    if (text && AddCopy(text, kFormTextType, id)) MarkResourceChanged(GetResourceCurrentFile(kFormTextType, id));
    UpdateResourceFile(StructureResourceRef);
    ReadPluginForm(id, file, StructureResourceRef);
    return true;
}

// 388: a transfer file chosen with the open dialog (default name `text`):
// a form (above), or a project method that joins the structure: code (required) and text under
// the method's id, or a fresh code id when that one is taken, and its entry
// at the end of the method table unless a method of that name exists.
void ImportMethod(EngineCallbackBlock* block) {
    block->result = kNothingMoved;
    uint8_t name[256];
    std::memcpy(name, block->text, size_t(block->text[0]) + 1);
    DocumentReply reply{};
    OpenDocumentDialog(name, kTransferFileType, 0, &reply, nullptr);
    if (!reply.good) return;

    const int16_t previous = CurrentResourceFile();
    gResources.ResourceManagerError = 0;
    const int16_t file = OpenResourceFile(&reply.location);
    if (file <= 0 || ResourceManagerError() != noErr) {
        UseResourceFile(previous);
        return;
    }
    UseResourceFile(file);
    if (GetResourceCurrentFile(kTableNameType, kEntryId)) {
        const bool read = ImportForm(file);
        CloseResourceFile(file);
        UseResourceFile(previous);
        block->result = read ? ResourceManagerError() : int16_t(kNothingMoved);
        return;
    }
    MethodTableEntry entry{};
    Handle code = 0, text = 0;
    if (Handle record = GetResourceCurrentFile(kEntryType, kEntryId);
        record && TbxGetHandleSize(record) >= int32_t(sizeof entry)) {
        std::memcpy(&entry, TbxDeref(record), sizeof entry);
        if (GetResourceCurrentFile(kCodeType, entry.resourceId)) {
            code = CopyOfResource(kCodeType, entry.resourceId);
            if (GetResourceCurrentFile(kTextType, entry.resourceId)) text = CopyOfResource(kTextType, entry.resourceId);
        }
    }
    CloseResourceFile(file);
    if (!code) {
        if (text) TbxDisposeHandle(text);
        UseResourceFile(previous);
        return;
    }

    UseResourceFile(StructureResourceRef);
    gResources.ResourceManagerError = 0;
    int16_t id = entry.resourceId;
    if (GetResourceCurrentFile(kCodeType, id)) id = UniqueResourceId(kCodeType);
    entry.resourceId = id;
    bool stored = AddCopy(code, kCodeType, id);
    if (stored) MarkResourceChanged(GetResourceCurrentFile(kCodeType, id));
    if (stored && text && AddCopy(text, kTextType, id)) {
        MarkResourceChanged(GetResourceCurrentFile(kTextType, id));
    } else if (text && !stored) {
        TbxDisposeHandle(text);
    }
    Handle directory = gStructure.methodDirectory;
    if (stored && directory &&
        FindMethodByName(directory, int16_t(gStructure.methodCount), entry.name) == 0) {
        const int32_t size = TbxGetHandleSize(directory);
        TbxSetHandleSize(directory, size + int32_t(sizeof entry));
        if (TbxGetHandleSize(directory) == size + int32_t(sizeof entry)) {
            std::memcpy(TbxDeref(directory) + size, &entry, sizeof entry);
            ++gStructure.methodCount;
            NoteMethodDirectoryChanged();
            MarkResourceChanged(directory);
        }
    }
    if (stored) UpdateResourceFile(StructureResourceRef);
    block->result = stored ? ResourceManagerError() : int16_t(kNothingMoved);
    UseResourceFile(previous);
}

// One entry of the changed-methods list: the name (32 bytes,
// length-prefixed), the plain text's handle and its length.
#pragma pack(push, 2)
struct ChangedMethodEntry {
    uint8_t name[32];
    Handle text;
    int32_t length;
};
#pragma pack(pop)

// A handle holding the bytes (an empty one for none); 0 without memory.
Handle HandleOf(const void* bytes, size_t size) {
    Handle h = TbxNewHandle(int32_t(size));
    if (h && size) std::memcpy(TbxDeref(h), bytes, size);
    return h;
}

// The plain text of a method text resource of the current chain, 0 when
// there is none.
Handle PlainTextOf(FourCharCode type, int16_t id) {
    Handle resource = GetResource(type, id, 0);
    return resource ? ConvertMethodResourceToText(resource) : Handle(0);
}

// The entries of the resources of a type in the structure's map stamped
// after the moment, and their ids: a project method's code ('CCQZ') or a
// form ('FOQZ', for its form method).
void CollectChanged(FourCharCode type, uint32_t since, std::vector<ChangedMethodEntry>* entries,
                    std::vector<int32_t>* ids) {
    Handle list = FindTypeList(int16_t(ResourceFileIndex(StructureResourceRef)), type);
    if (!list) return;
    const int16_t count = TbxDerefAs<TypeListHeader>(list)->count;
    for (int16_t i = 0; i < count; ++i) {
        const ResourceEntry entry = TypeListEntries(list)[i];
        if (uint32_t(entry.timeStamp) <= since) continue;
        ChangedMethodEntry changed{};
        if (type == kFormType) {
            FormMethodPlace form;
            if (!FindFormMethodById(entry.id, &form)) continue;
            FormMethodName(form, changed.name);
            changed.text = PlainTextOf(kFormTextType, entry.id);
        } else {
            const int16_t position =
                FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount), entry.id);
            if (position == 0) continue;
            std::memcpy(changed.name, MethodTableAt(int16_t(position - 1))->name, sizeof changed.name);
            changed.text = PlainTextOf(kTextType, entry.id);
        }
        changed.length = changed.text ? TbxGetHandleSize(changed.text) : 0;
        entries->push_back(changed);
        ids->push_back(entry.id);
    }
}

// 386: the form and project methods whose resource ('FOQZ', 'CCQZ') changed
// after the day in `dateValue` and the time of day in `long1`: the project
// methods' entries (with the plain text) in `long1` and their count in
// `long2`, the form methods' in `long3` and `lineCount`, and every id
// (int32, form methods first) in `long4`; 1 when a list cannot be allocated.
void ListChangedMethods(EngineCallbackBlock* block) {
    DateTimeRec day{};
    day.day = block->dateValue[0];
    day.month = block->dateValue[1];
    day.year = block->dateValue[2];
    uint32_t since = 0;
    TbxDate2Secs(&day, &since);
    since += uint32_t(block->long1.Get());

    std::vector<ChangedMethodEntry> methods, forms;
    std::vector<int32_t> ids, projectIds;
    const int16_t previous = CurrentResourceFile();
    UseResourceFile(StructureResourceRef);
    CollectChanged(kFormType, since, &forms, &ids);
    CollectChanged(kCodeType, since, &methods, &projectIds);
    UseResourceFile(previous);
    ids.insert(ids.end(), projectIds.begin(), projectIds.end());
    Handle projectList = HandleOf(methods.data(), methods.size() * sizeof(ChangedMethodEntry));
    Handle formList = HandleOf(forms.data(), forms.size() * sizeof(ChangedMethodEntry));
    Handle numbers = HandleOf(ids.data(), ids.size() * sizeof(int32_t));
    if (!projectList || !formList || !numbers) {
        for (Handle h : {projectList, formList, numbers})
            if (h) TbxDisposeHandle(h);
        for (const auto* list : {&methods, &forms})
            for (const ChangedMethodEntry& m : *list)
                if (m.text) TbxDisposeHandle(m.text);
        block->result = kNothingMoved;
        return;
    }
    block->long1.SetHandle(projectList);
    block->long2.Set(int32_t(methods.size()));
    block->long3.SetHandle(formList);
    block->lineCount = int16_t(forms.size());
    block->long4.SetHandle(numbers);
}

} // namespace

void HandleMethodTransferSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 386: ListChangedMethods(block); break;
    case 387: ExportMethod(block); break;
    case 388: ImportMethod(block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
