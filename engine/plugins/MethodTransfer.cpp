// Methods moved between the open structure and transfer files ('QZTR'
// resource files holding one method): a project method leaves with its code
// ('CCQZ'), its text ('CCHE') and its 44-byte method entry ('TPQZ' 128), and
// comes back under its id or a fresh one when the id is taken. Form methods
// travel with their forms, which these requests do not reach yet.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/app/DocumentDialogs.h"
#include "engine/app/Placeholders.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Structure.h"
#include "engine/lang/MethodTables.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceFile.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/plugins/Placeholders.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kTransferFileType = MakeFourCharCode("QZTR");
constexpr FourCharCode kCodeType = MakeFourCharCode("CCQZ");
constexpr FourCharCode kTextType = MakeFourCharCode("CCHE");
constexpr FourCharCode kEntryType = MakeFourCharCode("TPQZ");
constexpr int16_t kEntryId = 128;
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

// 387: project method `long1` written into a new transfer file, named by
// `text` in the structure's folder or chosen with the save dialog.
void ExportMethod(EngineCallbackBlock* block) {
    const int16_t id = int16_t(block->long1.Get());
    const int16_t position =
        block->lineCount == kProjectMethod
            ? FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount), id)
            : int16_t(0);
    if (position == 0) {
        block->result = kNothingMoved;
        return;
    }
    MethodTableEntry entry;
    std::memcpy(&entry, MethodTableAt(int16_t(position - 1)), sizeof entry);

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
    Handle code = CopyOfResource(kCodeType, id);
    Handle text = CopyOfResource(kTextType, id);
    Handle record = TbxNewHandle(int32_t(sizeof entry));
    if (record) std::memcpy(TbxDeref(record), &entry, sizeof entry);

    TbxFSpDelete(&reply.location);
    gResources.ResourceManagerError = 0;
    // The new file comes back open.
    const int16_t file = CreateResourceFile(&reply.location, EngineCreatorCode, kTransferFileType);
    bool written = file > 0 && record;
    if (written) {
        UseResourceFile(file);
        written = AddCopy(code, kCodeType, id) && AddCopy(text, kTextType, id) && AddCopy(record, kEntryType, kEntryId);
        code = text = record = 0;
        UpdateResourceFile(file);
        CloseResourceFile(file);
    }
    for (Handle left : {code, text, record})
        if (left) TbxDisposeHandle(left);
    UseResourceFile(previous);
    block->result = written ? ResourceManagerError() : int16_t(kNothingMoved);
}

// 388: a transfer file chosen with the open dialog (default name `text`);
// its project method joins the structure: code (required) and text under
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

// 386: the project methods whose code changed after the day in `dateValue`
// and the time of day in `long1`: their entries (with the plain text) in
// `long1` and their count in `long2`, the form methods' in `long3` and
// `lineCount`, and every code id (int32, form methods first) in `long4`; 1
// when a list cannot be allocated.
void ListChangedMethods(EngineCallbackBlock* block) {
    DateTimeRec day{};
    day.day = block->dateValue[0];
    day.month = block->dateValue[1];
    day.year = block->dateValue[2];
    uint32_t since = 0;
    TbxDate2Secs(&day, &since);
    since += uint32_t(block->long1.Get());

    std::vector<ChangedMethodEntry> methods;
    std::vector<int32_t> ids;
    Handle list = FindTypeList(int16_t(ResourceFileIndex(StructureResourceRef)), kCodeType);
    const int16_t previous = CurrentResourceFile();
    UseResourceFile(StructureResourceRef);
    if (list) {
        const int16_t count = TbxDerefAs<TypeListHeader>(list)->count;
        for (int16_t i = 0; i < count; ++i) {
            const ResourceEntry entry = TypeListEntries(list)[i];
            if (uint32_t(entry.timeStamp) <= since) continue;
            const int16_t position =
                FindMethodByNumberInTable(gStructure.methodDirectory, int16_t(gStructure.methodCount), entry.id);
            if (position == 0) continue;
            ChangedMethodEntry changed{};
            std::memcpy(changed.name, MethodTableAt(int16_t(position - 1))->name, sizeof changed.name);
            Handle resource = GetResource(kTextType, entry.id, 0);
            changed.text = resource ? ConvertMethodResourceToText(resource) : Handle(0);
            changed.length = changed.text ? TbxGetHandleSize(changed.text) : 0;
            methods.push_back(changed);
            ids.push_back(entry.id);
        }
    }
    UseResourceFile(previous);
    Handle projects = HandleOf(methods.data(), methods.size() * sizeof(ChangedMethodEntry));
    Handle forms = HandleOf(nullptr, 0);
    Handle numbers = HandleOf(ids.data(), ids.size() * sizeof(int32_t));
    if (!projects || !forms || !numbers) {
        for (Handle h : {projects, forms, numbers})
            if (h) TbxDisposeHandle(h);
        for (const ChangedMethodEntry& m : methods)
            if (m.text) TbxDisposeHandle(m.text);
        block->result = kNothingMoved;
        return;
    }
    block->long1.SetHandle(projects);
    block->long2.Set(int32_t(methods.size()));
    block->long3.SetHandle(forms);
    block->lineCount = 0;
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
