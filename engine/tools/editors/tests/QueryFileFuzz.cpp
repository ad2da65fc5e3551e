// Fuzz target of the query document reader and of the typed criteria
// texts. The input is read as a 'RECH' document into lines that already
// hold a line; then its leading bytes, as a text, become a line's value
// under every field type, as a query form's entry and back to a text.
// Beyond not reading outside the input:
// - a refused document leaves the lines, the paths and the count as they
//   were, and holds no new handle;
// - an accepted document written again gives the same bytes;
// - a value text is at most 80 characters, whatever the type.
// The input is also read as a formula document (an accepted one holds its
// whole text) and, slot by slot, as a query form's criteria on a table of
// every searchable type (each line names a field that had an entry, with a
// comparator and a value text of at most 80 characters, and no handle is
// left behind).
#include "engine/db/Structure.h"
#include "engine/tools/editors/FormulaEditor.h"
#include "engine/tools/editors/QueryEditor.h"
#include "engine/tools/editors/Queries.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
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

void FormulaDocument(const uint8_t* data, size_t size) {
    int32_t length = -1;
    const bool accepted = ParseFormulaDocument(data, int32_t(size), &length);
    const int32_t word = size >= 2 ? int16_t(data[0] << 8 | data[1]) : -1;
    FuzzCheck(accepted == (size >= 2 && word >= 0 && 2 + word <= int32_t(size)),
              "a formula document is accepted exactly when its text is all there");
    if (accepted) FuzzCheck(length == word, "the length is the document's length word");
}

void Criteria(const uint8_t* data, size_t size) {
    // A table of every type a form takes criteria for.
    static const uint8_t kFieldTypes[] = {0, 1, 2, 4, 6, 8, 9, 11, 25};
    const int16_t n = int16_t(sizeof kFieldTypes);
    const int32_t handles = TbxLiveHandleCount();
    Handle definition = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * n);
    if (!definition) return;
    std::memcpy(TbxDeref(definition) + kDefinitionFieldCount, &n, 2);
    for (int16_t f = 1; f <= n; ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        d[kFieldName] = 1;
        d[kFieldName + 1] = uint8_t('a' + f);
        d[kFieldType] = kFieldTypes[f - 1];
    }
    const int16_t fields = FieldCountOf(definition);
    Handle criteria = TbxNewHandleClear(fields * int32_t(sizeof(Handle)));
    Handle lines = TbxNewHandle(0), paths = TbxNewHandle(0);
    if (!criteria || !lines || !paths) {
        for (Handle h : {definition, criteria, lines, paths})
            if (h) TbxDisposeHandle(h);
        return;
    }
    size_t at = 0;
    int entries = 0;
    for (int16_t f = 1; f <= fields && at < size; ++f) {
        const uint8_t b = data[at++];
        Handle entry = 0;
        if (FieldDescriptorOf(definition, f)[kFieldType] == 6) {
            entry = b % 3;
        } else if (b % 4) {
            const size_t n = std::min<size_t>(b / 4, size - at);
            entry = TbxNewHandle(int32_t(n));
            if (entry && n) std::memcpy(TbxDeref(entry), data + at, n);
            at += n;
        }
        if (entry && (FieldDescriptorOf(definition, f)[kFieldType] == 6 || TbxGetHandleSize(entry) > 0)) ++entries;
        std::memcpy(TbxDeref(criteria) + (f - 1) * int32_t(sizeof(Handle)), &entry, sizeof entry);
    }
    int16_t count = -1;
    if (BuildLinesFromQueryCriteria(definition, criteria, lines, paths, &count)) {
        FuzzCheck(count == entries, "a line for each field with an entry");
        for (int16_t i = 0; i < count; ++i) {
            const QueryCriteriaLine* line = TbxDerefAs<QueryCriteriaLine>(lines) + i;
            FuzzCheck(line->field >= 1 && line->field <= fields, "a line names a field of the table");
            FuzzCheck(line->comparator >= kCompareEqual && line->comparator <= kCompareLessOrEqual,
                      "a line has a comparator");
            uint8_t shown[256] = {0};
            LineValueTextByType(line, line->valueType, shown);
            FuzzCheck(shown[0] <= kQueryValueTextMax, "a criterion's value shows at most 80 characters");
            FuzzCheck(TbxDerefAs<QueryPath>(paths)[i].length == 0, "a form's lines have no path");
        }
    }
    for (int16_t f = 1; f <= fields; ++f) {
        Handle entry = 0;
        std::memcpy(&entry, TbxDeref(criteria) + (f - 1) * int32_t(sizeof(Handle)), sizeof entry);
        if (FieldDescriptorOf(definition, f)[kFieldType] != 6 && entry) TbxDisposeHandle(entry);
    }
    TbxDisposeHandle(criteria);
    TbxDisposeHandle(lines);
    TbxDisposeHandle(paths);
    TbxDisposeHandle(definition);
    FuzzCheck(TbxLiveHandleCount() == handles, "the criteria leave no handle behind");
}

} // namespace

int FuzzQueryFile(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int accepted = ReadDocument(bytes, size);
    TypedTexts(bytes, size);
    FormulaDocument(bytes, size);
    Criteria(bytes, size);
    DisposeFuzzInput(&input);
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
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
