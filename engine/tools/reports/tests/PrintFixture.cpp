/*
 * Gives print tests a private folder, a default print record, a form and methods of their own, and
 * reads the printed pages back as text. Methods are tokenized into a small global store, and a
 * hook hands the loader copies of them by resource number. The output form goes into a resource
 * file in the folder, with its entry hung on the definition of table 1. SetUp must run before any
 * of this, and TearDown puts back the saved record, directory and hooks, as they outlive a single
 * test.
 */
#include "engine/tools/reports/tests/PrintFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessEvents.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/tests/TextRunTarget.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/text/FormulaText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"
#include "tools/rescomp/ResourceSource.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Collects the text runs a picture draws.
class TextCollector : public TextRunTarget {
public:
    // In drawing order, which PageLines relies on to join runs into lines.
    std::vector<PageText> texts;

protected:
    void Run(Point at, const uint8_t* bytes, int16_t count, int16_t, int16_t, int16_t) override {
        texts.push_back({at.v, at.h, std::string(reinterpret_cast<const char*>(bytes), size_t(count))});
    }
};

// The tokenized lines the loader hands out by resource number: the form
// method (no other form has one) and the project method of the test.
constexpr int16_t kPrintedFormMethod = 20, kProjectMethod = 21;
// The handle holds one 4-byte handle per line, each with that line's code. The store owns them all
// until DisposeMethods.
struct StoredMethod {
    Handle lines = 0;
    int16_t count = 0;
};
StoredMethod gMethods[2];
// Gives null for any other number. The hook takes that as no method; StoreMethod does not test for
// it and must be given one of the two numbers.
StoredMethod* MethodOf(int16_t id) {
    return id == kPrintedFormMethod ? &gMethods[0] : id == kProjectMethod ? &gMethods[1] : nullptr;
}
void MethodHook(int16_t id, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
    const StoredMethod* method = MethodOf(id);
    if (!method || !method->lines) return;
    // TbxHandToHand overwrites the handle it is given with that of the copy, so it works on a
    // local and the store keeps its own.
    Handle copy = method->lines;
    if (TbxHandToHand(&copy) != noErr) return;
    // Each line's code is the method's own: copies go with the list.
    for (int16_t i = 0; i < method->count; ++i) {
        Handle line;
        // Copying the list copies only the handles in it, so each line is duplicated in turn and
        // its new handle written over the old one.
        std::memcpy(&line, TbxDeref(copy) + 4 * i, 4);
        if (line && TbxHandToHand(&line) == noErr) std::memcpy(TbxDeref(copy) + 4 * i, &line, 4);
    }
    *list = copy;
    *count = method->count;
}
void StoreMethod(int16_t id, const std::string& text) {
    StoredMethod* method = MethodOf(id);
    method->lines =
        TokenizeTextLines(GetTableDefinition(1), reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    // Handles are 4 bytes, so a list of 12 bytes has three lines. Text that gives no list counts
    // as zero lines.
    method->count = int16_t(method->lines ? TbxGetHandleSize(method->lines) / 4 : 0);
}
void DisposeMethods() {
    // The lines go before the list that holds their handles. Each entry is then reset, so a second
    // call finds nothing to free and the hook answers that there is no method.
    for (StoredMethod& method : gMethods) {
        if (!method.lines) continue;
        for (int16_t i = 0; i < method.count; ++i) {
            Handle line;
            std::memcpy(&line, TbxDeref(method.lines) + 4 * i, 4);
            if (line) TbxDisposeHandle(line);
        }
        TbxDisposeHandle(method.lines);
        method = StoredMethod{};
    }
}

} // namespace

std::vector<PageText> PageTexts(Handle picture) {
    TextCollector collector;
    // Playing the picture into its own frame keeps the positions as they were drawn, without
    // scaling.
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    PlayPictureOnto(picture, frame, collector);
    return collector.texts;
}

std::vector<std::string> PageLines(Handle picture) {
    std::vector<std::string> lines;
    // Runs that follow each other at the same height make one line, joined by a space: heights 10,
    // 10, 30 give two lines. Only neighbours are compared, so a later return to 10 starts a new
    // line.
    int16_t lastV = -32768;
    for (const PageText& t : PageTexts(picture)) {
        if (!lines.empty() && t.v == lastV) lines.back() += " " + t.text;
        else lines.push_back(t.text);
        lastV = t.v;
    }
    return lines;
}

// Tests name tables and fields by their position here, counted from 1: in Orders amount is 3,
// notes 4 and photo 5, and Extras is table 3. Anything inserted before the end shifts those
// numbers.
std::vector<TestTable> PrintTest::Tables() {
    return {{"Orders",
             {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}, {"amount", kFieldReal, 0, 0},
              {"notes", kFieldText, 0, 0}, {"photo", kFieldPicture, 0, 0}, {"data", kFieldBlob, 0, 0},
              {"serial", kFieldEightByte, 0, 0}}},
            {"Customers", {{"name", kFieldAlpha, 0, 0}}},
            // Fields no sort takes, before one it does (in the order their
            // names sort, as the field lists show them).
            {"Extras", {{"a_mark", kFieldPictureLike, 0, 0}, {"b_lines", kFieldSubtableType, 0, 0}, {"c_label", kFieldAlpha, 0, 0}}}};
}

void PrintTest::SetUp() {
    RecordCommandTest::SetUp();
    // The process number in the name keeps test runs going on at the same time apart; whatever an
    // earlier run left under it is removed first.
    folder = (std::filesystem::temp_directory_path() / ("qz_print_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::setenv("QZ_PRINT_DIR", folder.c_str(), 1);
    formsPath = folder + "/forms.RSR";
    RunText("vSetUp:=1");
    InProcess([&] {
        ResetPrintJobForTests();
        // The global record is swapped for a default one, so the page does not depend on earlier
        // settings. TearDown disposes of the new one and puts this one back.
        savedRecord = GlobalPrintRecord();
        GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordBytes);
        TbxPrintDefault(GlobalPrintRecord());
    });
    // Makes the printer keep its finished pages, which is where Pages gets them from.
    TbxPrKeepPages(true);
    InstallTrapPatches();
    win32::SetDialogResponder(&user);
    SetCompanionResourceHook(&MethodHook);
}

void PrintTest::TearDown() {
    // The responder is a member of the fixture, so the pointer to it must be gone before the
    // fixture is.
    win32::SetDialogResponder(nullptr);
    SetCompanionResourceHook(nullptr);
    // A job that a test left open is ended while its print record still exists; the record is
    // disposed of further down.
    InProcess([] { EndPrintJob(); });
    RemoveTrapPatches();
    InProcess([&] {
        ResetPrintJobForTests();
        TbxDisposeHandle(GlobalPrintRecord());
        GlobalPrintRecord() = savedRecord;
        // Clears the definition's reference to the form list before the list itself is disposed of
        // below, so the table never holds a dead handle.
        if (formList) std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
    });
    TbxPrKeepPages(false);
    DisposeMethods();
    // Only needed when SetProjectMethod replaced the directory; the test's own is freed and the
    // structure's returns with its count.
    if (savedMethods) {
        TbxDisposeHandle(gStructure.methodDirectory);
        gStructure.methodDirectory = savedMethodDirectory;
        gStructure.methodCount = savedMethodCount;
        savedMethods = false;
    }
    if (formList) TbxDisposeHandle(formList);
    formList = 0;
    // Closed before the folder that holds the file is removed.
    if (formsFile > 0) InProcess([&] { CloseResourceFile(formsFile); });
    formsFile = 0;
    ::unsetenv("QZ_PRINT_DIR");
    std::filesystem::remove_all(folder);
    // The engine palette was read from the engine's resource file, which
    // the next test opens anew; the label editor's colour picture reads it.
    gUtil.EnginePalette = 0;
    gUtil.enginePaletteLoaded = false;
    // The check boxes' icons are kept once loaded.
    ReleaseCheckIcons();
    RecordCommandTest::TearDown();
}

// Compiles the objects into form 10 and makes it the output form of table 1. It may be called
// again in one test: the file is then made anew, and the form list is reused with its entry
// cleared.
void PrintTest::MakeOutputForm(const std::string& objects, const Areas& areas) {
    const std::string source = "form 10 \"Printed\"\n    page 1\n" + objects + "\n    end page\nend\n";
    ResourceSourceSet set;
    std::string error;
    ASSERT_TRUE(ParseResourceSource(source, "printed.txt", set, error)) << error;
    InProcess([&] {
        // The form is the structure's: in a resource file of the engine's
        // resource manager, the current one.
        if (formsFile > 0) CloseResourceFile(formsFile);
        std::filesystem::remove(formsPath);
        formsFile = CreateResourceFileByPath(formsPath.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        // An ASSERT inside the lambda leaves only the lambda, so the caller goes on with no form
        // set.
        ASSERT_GT(formsFile, 0);
        UseResourceFile(formsFile);
        for (const SourceResource& r : set.resources) {
            Handle data = TbxNewHandle(int32_t(r.data.size()));
            std::memcpy(TbxDeref(data), r.data.data(), r.data.size());
            FlipEngineFileResource(1, r.type, int32_t(r.data.size()), TbxDeref(data));
            AddResource(data, r.type, r.id);
        }
        UpdateResourceFile(formsFile);
        if (!formList) formList = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
        const int16_t header[3] = {1, 1, 1};
        std::memcpy(TbxDeref(formList), header, 6);
        uint8_t* entry = TbxDeref(formList) + kFormListHeaderSize;
        std::memset(entry, 0, kFormListEntrySize);
        // A length byte of 7 and seven characters, 8 bytes in all.
        std::memcpy(entry + kFormListNameOffset, "\7Printed", 8);
        // Must match the number in the form source above, or the entry would name a form the file
        // does not have.
        const int16_t id = 10;
        std::memcpy(entry + kFormListIdOffset, &id, 2);
        // Ties the form to the number MethodHook answers, so text given to SetFormMethod runs as
        // this form's method.
        std::memcpy(entry + kFormListMethodOffset, &kPrintedFormMethod, 2);
        auto put = [&](int32_t offset, int16_t v) { std::memcpy(entry + offset, &v, 2); };
        const int32_t boundOffsets[] = {kFormListHeaderMarkerOffset, kFormListDetailMarkerOffset,
                                        kFormListBreakMarkerOffset};
        // The first three bounds go to their own marker fields; the rest lie in a row of 16-bit
        // slots, so bound 3 is at offset 0 of that row and bound 4 at offset 2.
        for (size_t k = 0; k < areas.bounds.size(); ++k)
            put(k < 3 ? boundOffsets[k] : kFormListMoreAreaBoundsOffset + 2 * int32_t(k - 3), areas.bounds[k]);
        put(kFormListBreakAreaCountOffset, areas.breakAreas);
        put(kFormListBreakHeaderCountOffset, int16_t(areas.headerBottoms.size()));
        for (size_t b = 0; b < areas.headerBottoms.size(); ++b)
            put(kFormListBreakHeaderBottomsOffset + 2 * int32_t(b), areas.headerBottoms[b]);
        put(kFormListFooterBottomOffset, areas.footerBottom);
        // The form's own print record: the default page.
        Handle record = TbxNewHandleClear(kPrintRecordBytes);
        TbxPrintDefault(record);
        std::memcpy(entry + kFormListPrintRecordOffset, TbxDeref(record), kPrintRecordBytes);
        TbxDisposeHandle(record);
        // The definition holds the handle itself and not a copy, so formList must stay alive until
        // TearDown has cleared it.
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &formList, 4);
        // This is 1 and not the resource number 10: it picks the form by its place in the list,
        // which has one entry.
        GetTableContext(1)->outputFormNumber = 1;
    });
}

namespace {
std::string MethodText(const std::vector<std::string>& lines) {
    std::string text;
    // A return ends each line, the last one too: "a" and "b" become "a\rb\r".
    for (const std::string& line : lines) text += line + "\r";
    return text;
}
} // namespace

void PrintTest::SetFormMethod(const std::vector<std::string>& lines) {
    InProcess([&] { StoreMethod(kPrintedFormMethod, MethodText(lines)); });
}

void PrintTest::SetProjectMethod(const std::string& name, const std::vector<std::string>& lines) {
    InProcess([&] { StoreMethod(kProjectMethod, MethodText(lines)); });
    // Only the first call saves the structure's directory. Later calls find the test's own
    // directory in its place and free that, so the original is neither lost nor freed.
    if (!savedMethods) {
        savedMethodDirectory = gStructure.methodDirectory;
        savedMethodCount = gStructure.methodCount;
        savedMethods = true;
    } else {
        TbxDisposeHandle(gStructure.methodDirectory);
    }
    Handle directory = TbxNewHandleClear(kMethodEntrySize);
    uint8_t* entry = TbxDeref(directory);
    // The name is stored with a length byte and cut to 31 characters.
    entry[0] = uint8_t(std::min<size_t>(name.size(), 31));
    std::memcpy(entry + 1, name.data(), entry[0]);
    std::memcpy(entry + kMethodResourceOffset, &kProjectMethod, 2);
    gStructure.methodDirectory = directory;
    // The directory now has this one method, so the structure's others cannot be found by name
    // until TearDown.
    gStructure.methodCount = 1;
}

int32_t PrintTest::Order(int32_t id, const std::string& name, double amount, const std::string& notes) {
    int32_t record = NewOrder(id, name, amount);
    // Empty notes leave field 4 as NewOrder made it, instead of storing an empty text.
    if (!notes.empty()) SetOrderField(record, 4, testvalues::Text(notes));
    return record;
}

// Changes one field of a stored record. The record is loaded into the table's buffer, altered
// there and saved before it is unloaded; in any other order the change would not reach the file.
void PrintTest::SetOrderField(int32_t record, int16_t field, TypedValue value) {
    InProcess([&] {
        LoadCurrentRecord(record, 1, 1, 0);
        SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, field, &value);
        SaveCurrentRecordAndSelect(1);
        UnloadCurrentRecord(1);
    });
}

// A reference to the printer's own list, not a copy. Read it before TearDown turns the keeping
// off.
const std::vector<Handle>& PrintTest::Pages() { return TbxPrKeptPages(); }
