// Fuzz target for the readers of stored forms into layouts and records: the
// input is 'FOQZ' data, chunked (either byte order) or the older block
// stream. Each input is built into a layout and, when chunked, read into a
// form record, with a scratch resource file current. Beyond never reading
// outside the data:
// - a refused chunked input leaves a layout without pages, no record, the
//   reader's error, and the handles as before;
// - an input that is not chunked always leaves pages 0 and 1 at least;
// - the only resources added are the method ids the readers report;
// - an accepted chunked input gives the same objects in the same order to
//   both readers, writes back and reads again to an equal layout, and
//   destroying what was read gives back every handle.
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr FourCharCode kMethod = MakeFourCharCode("CCQZ");

void DescribeList(const FormObject* o, int32_t depth, std::vector<int32_t>& out, int32_t& budget) {
    for (; o && budget > 0; o = o->next, --budget) {
        out.insert(out.end(), {depth, o->Kind(), o->bounds.top, o->bounds.left, o->bounds.bottom, o->bounds.right,
                               o->foreColor, o->backColor, o->borderStyle});
        out.insert(out.end(), o->name, o->name + 1 + o->name[0]);
        if (o->IsGroup()) DescribeList(static_cast<const GroupFormObject*>(o)->firstMember, depth + 1, out, budget);
    }
}

std::vector<int32_t> Describe(const FormLayout* layout) {
    std::vector<int32_t> out;
    int32_t budget = 100000;
    if (!layout->pages) return out;
    for (const FormPage& page : layout->pages->pages) {
        out.push_back(-1);
        DescribeList(page.first, 0, out, budget);
    }
    return out;
}

void TypesOfList(const FormObject* o, std::vector<int32_t>& out) {
    for (; o; o = o->next) {
        out.push_back(o->Kind() == 6 ? int32_t(kLibraryPictureObjectType) : int32_t(o->RecordType()));
        if (o->IsGroup()) TypesOfList(static_cast<const GroupFormObject*>(o)->firstMember, out);
    }
}

int16_t ScratchFile() {
    static int16_t file = 0;
    if (file > 0 && CurrentResourceFile() == file) return file;
    if (CurrentResourceFile() > 0) return CurrentResourceFile();
    InitResourceManager();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qz_chunkfuzz_" + std::to_string(::getpid()) + ".RSR");
    std::filesystem::remove(path);
    // The scratch file goes when the run ends, not left behind per run.
    static const struct RemovedAtExit {
        std::filesystem::path path;
        ~RemovedAtExit() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } removed{path};
    file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    return file;
}

// The methods a read added: out of the file, and their data freed (removing
// a resource leaves its data to the caller).
void RemoveMethods(const std::vector<int16_t>& ids) {
    for (int16_t id : ids) {
        Handle data = GetResourceCurrentFile(kMethod, id);
        if (!data) continue;
        RemoveResource(data);
        TbxDisposeHandle(data);
    }
}

} // namespace

int FormChunkFuzzInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    if (ScratchFile() <= 0) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    TbxLockHandle(input.handle);
    const bool chunked = size >= 4 && (std::memcmp(data, "FORM", 4) == 0 || std::memcmp(data, "MROF", 4) == 0);
    const int16_t methodsBefore = CountResourcesOfType(kMethod);
    // The words of default names stay cached once read, the style sheet list
    // stays loaded once an object names a style sheet, and the object heap
    // keeps the room it grew to: all are made ready before counting.
    uint8_t word[256];
    GetIndexedString(word, 803, 33);
    static bool heapReady = false;
    if (!heapReady) {
        int32_t fore, back;
        ResolveColorCodes(300, 300, &fore, &back); // loads the engine palette once
        StyleSheetLineHeight(1);
        std::vector<FormObject*> objects;
        for (int i = 0; i < 4096; ++i) objects.push_back(new VariableFormObject(nullptr));
        for (FormObject* o : objects) delete o;
        heapReady = true;
    }
    std::vector<int16_t> ids;
    gLayouts.reportErrors = false;
    auto* layout = new FormLayout;
    const int32_t handles = TbxLiveHandleCount();

    gUtil.LastToolboxError = 0;
    ReadStoredLayout(layout, input.handle, 0, false, &ids);
    const int16_t error = gUtil.LastToolboxError;
    const int32_t afterLayout = TbxLiveHandleCount();
    std::vector<int16_t> recordIds;
    uint8_t sizeObject[32];
    Handle record = chunked ? ReadChunkedFormRecordNoting(input.handle, sizeObject, &recordIds) : 0;
    const int16_t recordError = chunked ? gUtil.LastToolboxError : 0;
    FuzzCheck(CountResourcesOfType(kMethod) == methodsBefore + int16_t(ids.size() + recordIds.size()),
              "the only resources added are the method ids reported");
    RemoveMethods(ids);
    RemoveMethods(recordIds);
    // The resource map may keep what it grew by for added methods.
    const bool counted = ids.empty() && recordIds.empty();

    if (!chunked) {
        FuzzCheck(layout->pages && layout->pages->lastPage >= 1, "a block form always has pages 0 and 1");
        delete layout;
        FuzzCheck(!counted || TbxLiveHandleCount() == handles, "destroying the layout gives back its handles");
        DisposeFuzzInput(&input);
        return 1;
    }
    FuzzCheck((error == 0) == (recordError == 0), "both readers accept or refuse alike");
    if (error != 0) {
        FuzzCheck(!layout->pages, "a refused form has no pages");
        FuzzCheck(record == 0, "a refused form has no record");
        delete layout;
        if (counted && TbxLiveHandleCount() != handles) {
            std::fprintf(stderr, "error %d, %d handles more (%d after the layout); input:", error, TbxLiveHandleCount() - handles, afterLayout - handles);
            for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
            std::fprintf(stderr, "\n");
        }
        FuzzCheck(!counted || TbxLiveHandleCount() == handles, "a refused form owns nothing");
        DisposeFuzzInput(&input);
        return 0;
    }
    // Both readers: the same objects in the same order on every page.
    if (layout->pages && record) {
        auto* form = FormObjectAs<FormRecord>(record);
        FuzzCheck(form->lastPage == layout->pages->lastPage, "both readers keep the same pages");
        for (int32_t p = 0; p <= layout->pages->lastPage; ++p) {
            std::vector<int32_t> fromLayout, fromRecord;
            TypesOfList(layout->pages->pages[size_t(p)].first, fromLayout);
            int32_t steps = 0;
            for (Handle h = FormObjectAs<FormRecord>(record)->pages[p].first; h && ++steps < 100000; h = FormObjectOf(h)->next)
                fromRecord.push_back(FormObjectOf(h)->type);
            // The record reader moves the rightmost scrollable area of a group
            // to the end of the chain; with such areas only the objects match.
            bool areas = false;
            for (Handle h = FormObjectAs<FormRecord>(record)->pages[p].first; h; h = FormObjectOf(h)->next)
                areas |= FormObjectOf(h)->type == kActiveObjectType &&
                         FormObjectAs<ActiveObjectRecord>(h)->kind == kScrollableAreaKind;
            if (areas) {
                std::sort(fromLayout.begin(), fromLayout.end());
                std::sort(fromRecord.begin(), fromRecord.end());
            }
            if (fromLayout != fromRecord) {
                std::fprintf(stderr, "page %d layout:", p);
                for (int32_t t : fromLayout) std::fprintf(stderr, " %d", t);
                std::fprintf(stderr, "\nrecord:");
                for (int32_t t : fromRecord) std::fprintf(stderr, " %d", t);
                std::fprintf(stderr, "\ninput:");
                for (size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
                std::fprintf(stderr, "\n");
            }
            FuzzCheck(fromLayout == fromRecord, "both readers give the same objects in the same order");
        }
    } else {
        FuzzCheck(!layout->pages && !record, "a form without a page count has no pages and no record");
    }
    if (record) DisposeFormObject(record);

    // Written back and read again: an equal layout.
    if (layout->pages) {
        layout->StoreCurrentPage();
        Handle written = TbxNewHandle(0);
        FuzzCheck(written && WriteFormChunks(written, layout->pages, &layout->properties, &layout->counters),
                  "a layout read is written");
        auto* again = new FormLayout;
        std::vector<int16_t> none;
        ReadStoredLayout(again, written, 0, false, &none);
        FuzzCheck(gUtil.LastToolboxError == 0, "what was written reads");
        FuzzCheck(Describe(again) == Describe(layout), "what was written reads to an equal layout");
        delete again;
        TbxDisposeHandle(written);
    }
    delete layout;
    FuzzCheck(!counted || TbxLiveHandleCount() == handles, "destroying what was read gives back every handle");
    DisposeFuzzInput(&input);
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"

// The framework's object heap, handle manager and system environment, made
// as start-up makes them (the unit tests' environment makes them there).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FormChunkFuzzInput(data, size);
    return 0;
}
#endif
