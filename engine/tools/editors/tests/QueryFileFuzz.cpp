// Fuzz target of the query document reader and of the typed criteria
// texts. The input is read as a 'RECH' document into lines that already
// hold a line; then its leading bytes, as a text, become a line's value
// under every field type, as a query form's entry and back to a text.
// Beyond not reading outside the input:
// - a refused document leaves the lines, the paths and the count as they
//   were, and holds no new handle;
// - an accepted document written again gives the same bytes;
// - a value text is at most 80 characters, whatever the type.
#include "engine/tools/editors/Queries.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>

namespace {

constexpr int16_t kQueryTable = 1;
const uint8_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 25, 30, 99};

std::string BytesOf(Handle h) {
    return h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : std::string();
}

int ReadDocument(const uint8_t* data, size_t size) {
    Handle lines = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine)));
    Handle paths = TbxNewHandleClear(kQueryPathSize);
    if (!lines || !paths) return 0;
    TbxDerefAs<QueryCriteriaLine>(lines)->field = 3;
    TbxDerefAs<QueryCriteriaLine>(lines)->valueType = kQueryNoValue;
    std::string beforeLines = BytesOf(lines), beforePaths = BytesOf(paths);
    int16_t count = 1;
    int32_t handles = TbxLiveHandleCount();
    bool accepted = ReadQueryDocumentBytes(data, int32_t(size), kQueryTable, lines, paths, &count);
    if (!accepted) {
        FuzzCheck(count == 1, "a refused document leaves the count");
        FuzzCheck(BytesOf(lines) == beforeLines && BytesOf(paths) == beforePaths,
                  "a refused document leaves the lines and paths");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused document holds no handle");
    } else {
        Handle again = QueryDocumentBytes(lines, paths, count, kQueryTable);
        FuzzCheck(again != 0, "an accepted document is written again");
        FuzzCheck(BytesOf(again) == std::string(reinterpret_cast<const char*>(data), size),
                  "an accepted document writes back to the same bytes");
        if (again) TbxDisposeHandle(again);
    }
    TbxDisposeHandle(lines);
    TbxDisposeHandle(paths);
    return accepted ? 1 : 0;
}

void TypedTexts(const uint8_t* data, size_t size) {
    uint8_t text[256];
    text[0] = uint8_t(size > 255 ? 255 : size);
    std::memcpy(text + 1, data, text[0]);
    for (uint8_t type : kTypes) {
        QueryCriteriaLine line{};
        TextToLineValue(text, type, &line);
        FuzzCheck(line.valueType == type, "the value takes the type");
        uint8_t shown[256] = {0};
        LineValueTextByType(&line, type, shown);
        FuzzCheck(shown[0] <= kQueryValueTextMax, "a value text holds at most 80 characters");
        QueryCriteriaLine typed{};
        LineFromQueryFormText(text, 2, type, kConjunctionAnd, &typed);
        FuzzCheck(typed.comparator >= kCompareEqual && typed.comparator <= kCompareLessOrEqual,
                  "a typed text gives a comparator");
        LineValueTextByType(&typed, type, shown);
        FuzzCheck(shown[0] <= kQueryValueTextMax, "a typed value shows at most 80 characters");
    }
}

} // namespace

int FuzzQueryFile(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int accepted = ReadDocument(bytes, size);
    TypedTexts(bytes, size);
    DisposeFuzzInput(&input);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/app/EngineResources.h"
#include "engine/app/InternationalTables.h"
#include "engine/app/TextTables.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The conversions read the engine's texts and tables.
    static const bool ready = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        std::ostringstream err;
        static int16_t file = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        std::atexit([] {
            if (file > 0) TbxCloseResFile(file);
            TbxResetInternationalSettings();
            ResetFoundationGlobals();
        });
        LoadInternationalTables();
        LoadTextTables();
        return true;
    }();
    (void)ready;
    FuzzQueryFile(data, size);
    return 0;
}
#endif
