// The standard file dialogs: descriptions from 'FGET'/'FPUT' resources and
// from lists, the filter text, and runs of the open and save dialogs through
// the platform's common dialog with a scripted responder.
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FileDialog.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/foundation/tests/CollationFixture.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes dialog descriptions as raw resource bytes or lists of types, builds open and save dialogs
// from them and runs these with a script in place of the user. The fixture supplies the file type
// table, the resource file and the responder that the dialogs depend on. A test sets the script
// before it starts a dialog; the script works the session while the dialog is running, and the
// test then looks at the returned file and the dialog's state. File types are shared through the
// system environment, so a test has to leave their number as it found it.
constexpr uint32_t kText = MakeFourCharCode("TEXT");
constexpr uint32_t kCsv = MakeFourCharCode("CSVf");
// Stands for every file when it is a filter's only type, and adds no pattern next to a known type.
constexpr uint32_t kAny = MakeFourCharCode("????");

std::string Text(StringObject* s) {
    char buffer[1024];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// The result includes the folder, so it is compared with a full path.
std::string PathOf(FileSpec* file) {
    UnicodeHandleString s;
    file->GetNameWithExtension(&s);
    return Text(&s);
}

// Packs the first character into the lowest byte and leaves unused bytes zero, so "TXT" gives
// 0x00545854. MakeFourCharCode puts its first character highest, so the two are not
// interchangeable. Case is kept, and characters after the fourth are ignored.
uint32_t Extension(const char* text) {
    uint32_t code = 0;
    for (int i = 0; i < 4 && text[i]; ++i)
        code |= uint32_t(uint8_t(text[i])) << (8 * i);
    return code;
}

// Zero-terminated parts and one more zero, as the common dialog takes filters.
std::string FilterText(std::initializer_list<const char*> parts) {
    std::string text;
    for (const char* part : parts)
        text += std::string(part) + '\0';
    return text + '\0';
}

// Host-order resource bytes.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& I16(int16_t v) {
        data.resize(data.size() + 2);
        std::memcpy(&data[data.size() - 2], &v, 2);
        return *this;
    }
    Bytes& U32(uint32_t v) {
        data.resize(data.size() + 4);
        std::memcpy(&data[data.size() - 4], &v, 4);
        return *this;
    }
    // A 32-byte reference field.
    Bytes& Reference(const std::string& text) {
        // A length byte and 31 bytes for the text, padded with zeros: "Open" takes 1 + 4 + 27 = 32
        // bytes. The text may therefore have at most 31 characters.
        data.push_back(uint8_t(text.size()));
        data.insert(data.end(), text.begin(), text.end());
        data.resize(data.size() + 31 - text.size());
        return *this;
    }
    // The fixed start of either description is 42 bytes long: the options, a zero byte, the
    // position 10, 20, the title field, the selected filter and the number of filters.
    Bytes& Header(uint8_t options, const std::string& title, int16_t selected, int16_t count) {
        return U8(options).U8(0).I16(10).I16(20).Reference(title).I16(selected).I16(count);
    }
};

class Script final : public win32::DialogResponder {
public:
    // What the user does in a file dialog. The lambdas capture a test's locals by reference, so
    // the function must be replaced before another dialog runs once those locals are gone.
    std::function<void(win32::FileDialogSession*)> file;
    void RunFileDialog(win32::FileDialogSession* session) override {
        if (file) file(session);
    }
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// The table knows 'TEXT' (.TXT) and 'CSVf' (.CSV); a western collation; a toolbox resource file
// holds the descriptions; the program's instance has the extra button's
// template; the responder is the test's.
class FileDialogs : public ::testing::Test {
protected:
    // The types are counted before the two are added, so TearDown can tell whether a test left one
    // behind. The resource state is reset before the file is opened, so that the new file is not
    // affected.
    void SetUp() override {
        environment = GetSystemEnvironment();
        typesBefore = environment->CountFileTypes();
        environment->AddFileType(kText, kText, Extension("TXT"), false);
        environment->AddFileType(kCsv, kCsv, Extension("CSV"), false);
        TbxResetResources();
        win32::ResetModuleResources();
        win32::SetProgramResourceFile(QZ_ENGINE_RESOURCE_FILE);
        resources = std::make_unique<ToolboxResourceFile>((folder / "Doc.qzd").c_str(), true);
        ASSERT_TRUE(resources->IsOpen());
        win32::SetDialogResponder(&script);
    }
    void TearDown() override {
        win32::ResetCommonDialogs();
        // The file is closed before the resource state is reset, and before the temporary folder
        // that contains it goes with the fixture.
        resources.reset();
        TbxResetResources();
        win32::ResetModuleResources();
        environment->RemoveFileType(kText);
        environment->RemoveFileType(kCsv);
        // A type registered for an opened file outlives that file, so a test that causes one has
        // to remove it or this check fails.
        EXPECT_EQ(environment->CountFileTypes(), typesBefore);
    }
    // An id can be added again, and dialogs made afterwards see the new bytes. Since the assertion
    // is inside this helper, a failure leaves the helper but not the test.
    void Add(ResType type, int16_t id, const Bytes& bytes, const char* name = nullptr) {
        UnicodeString63 n;
        if (name) n.SetFromAnsiText(name);
        ASSERT_EQ(resources->AddResource(type, id, name ? &n : nullptr, bytes.data.data(),
                                         int32_t(bytes.data.size())),
                  id);
    }
    // An open dialog of two filters: text (with "????") and CSV.
    Bytes TwoFilterOpen(int16_t selected) {
        // After its name, a filter has its primary type, the number of further types and then
        // those types. The text filter thus has two types in all and the CSV filter one.
        return Bytes()
            .Header(0, "Open", selected, 2)
            .Reference("Text files")
            .U32(kText)
            .I16(1)
            .U32(kAny)
            .Reference("Tables")
            .U32(kCsv)
            .I16(0);
    }

    CollationScope collation; // the patterns are lower-cased through it
    SystemEnvironment* environment = nullptr;
    int32_t typesBefore = 0;
    // Declared before the resource file and so destroyed after it.
    TempFolder folder;
    std::unique_ptr<ToolboxResourceFile> resources;
    Script script;
};

TEST_F(FileDialogs, OpenDescriptionSelectionFiltersAndPatterns) {
    uint8_t list[] = {1, 0, 5, 'T', 'i', 't', 'l', 'e'};
    uint16_t one = 1;
    // Overwrites the first two bytes so that the count of strings is in the host's order. The
    // length 5 and the characters of "Title" follow it.
    std::memcpy(list, &one, 2);
    resources->AddResource(kResTypeStrList, 128, nullptr, list, sizeof list);
    // The selection counts from 1. With two filters, 0, 3 and -1 are out of range and become 1,
    // while 1 and 2 are kept.
    struct Case {
        int16_t selected;
        int32_t expected;
    } cases[] = {{0, 1}, {3, 1}, {-1, 1}, {2, 2}, {1, 1}};
    for (const Case& c : cases) {
        Add(kResTypeOpenDialog, 500, TwoFilterOpen(c.selected));
        GetFileDialog dialog(resources.get(), 500);
        EXPECT_EQ(dialog.GetSelectedIndex(), c.expected) << c.selected;
        ASSERT_EQ(dialog.CountFilters(), 2);
    }
    // Reads the description left by the last case, which selects filter 1; the expected primary
    // type relies on that.
    GetFileDialog dialog(resources.get(), 500);
    int16_t h, v;
    dialog.GetPosition(&h, &v);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(v, 20);
    UnicodeString255 title;
    dialog.GetTitle(&title);
    EXPECT_EQ(Text(&title), "Open");
    // The primary type is counted together with the further one.
    EXPECT_EQ(dialog.GetFilterTypes(1)->GetCount(), 2);
    EXPECT_EQ(dialog.GetSelectedPrimaryType(), kText);
    // 'TEXT' with "????" offers the pattern of 'TEXT' alone, in lower case.
    EXPECT_EQ(dialog.BuildFilterText(false),
              FilterText({"Text files (*.txt)", "*.txt", "Tables (*.csv)", "*.csv"}));

    // A title by reference, an unknown primary type kept only as the code,
    // and "????" alone standing for every file.
    Add(kResTypeOpenDialog, 501,
        Bytes()
            .Header(2, ":128,1", 1, 2)
            .Reference("Mine")
            .U32(MakeFourCharCode("Qz9x"))
            .I16(0)
            .Reference("All")
            .U32(kAny)
            .I16(0));
    GetFileDialog other(resources.get(), 501);
    // The title ":128,1" names string 1 of list 128, the one added at the start of the test.
    other.GetTitle(&title);
    EXPECT_EQ(Text(&title), "Title");
    // An unknown primary type leaves the filter without a type list, so a caller has to expect
    // null here. The filter itself stays, and its pattern becomes "*.*".
    EXPECT_EQ(other.GetFilterTypes(1), nullptr);
    EXPECT_EQ(other.GetSelectedPrimaryType(), MakeFourCharCode("Qz9x"));
    EXPECT_EQ(other.BuildFilterText(false), FilterText({"Mine (*.*)", "*.*", "All (*.*)", "*.*"}));
    EXPECT_TRUE(other.AcceptsType(MakeFourCharCode("abcd"))); // option bit 1

    // A missing resource, and one that lies about its filters, stay sound.
    GetFileDialog missing(resources.get(), 999);
    EXPECT_EQ(missing.CountFilters(), 0);
    // The selected index is 1 even without filters, so it does not prove that a first filter
    // exists.
    EXPECT_EQ(missing.GetSelectedIndex(), 1);
    // Announces 30 filters, and 500 further types in the first, but ends right after that number.
    // Even this first filter is dropped, although its name and primary type are complete.
    Bytes lying = Bytes().Header(0, "x", 1, 30).Reference("a").U32(kText).I16(500);
    Add(kResTypeOpenDialog, 502, lying);
    GetFileDialog cut(resources.get(), 502);
    EXPECT_EQ(cut.CountFilters(), 0);
}

TEST_F(FileDialogs, SaveDescriptionPrimaryCodesCreatorsAndSelectionForType) {
    Add(kResTypeSaveDialog, 600,
        Bytes()
            .Header(0, "Save as", 5, 2)
            .Reference("Text")
            .U32(0)
            .U32(kText)
            .U32(MakeFourCharCode("ttxt"))
            .Reference("Table")
            .U32(MakeFourCharCode("TABL"))
            .U32(kCsv)
            .U32(0));
    // A save filter has a name, a primary code, one type and a creator, with no count between
    // them. The selection 5 is beyond the two filters and becomes 1.
    PutFileDialog dialog(resources.get(), 600);
    ASSERT_EQ(dialog.CountFilters(), 2);
    EXPECT_EQ(dialog.GetSelectedIndex(), 1);
    // The primary code of this filter is 0, so its type takes that place.
    EXPECT_EQ(dialog.GetSelectedPrimaryType(), kText);
    EXPECT_EQ(dialog.GetSelectedFirstCreator(), MakeFourCharCode("ttxt"));
    // The patterns follow the types and not the primary codes: the second filter is offered as
    // "*.csv" although its primary code is 'TABL'.
    EXPECT_EQ(dialog.BuildFilterText(true),
              FilterText({"Text (*.txt)", "*.txt", "Table (*.csv)", "*.csv"}));
    // The search also goes by the filter's type, so 'CSVf' finds the second filter in spite of its
    // other primary code.
    dialog.SelectFilterForType(kCsv);
    EXPECT_EQ(dialog.GetSelectedIndex(), 2);
    EXPECT_EQ(dialog.GetSelectedPrimaryType(), MakeFourCharCode("TABL"));
    dialog.SelectFilterForType(kCsv); // kept
    EXPECT_EQ(dialog.GetSelectedIndex(), 2);
    dialog.SelectFilterForType(MakeFourCharCode("none"));
    // With no match the selection becomes 0, meaning no filter, and the first type of the
    // selection is then 0 as well.
    EXPECT_EQ(dialog.GetSelectedIndex(), 0);
    EXPECT_EQ(dialog.GetSelectedFirstType(), 0u);
}

TEST_F(FileDialogs, TypesRegisteredForListsGoWithTheDialog) {
    LongArray types;
    types.AppendLong(int32_t(kText), false);                    // known: used as it is
    types.AppendLong(int32_t(MakeFourCharCode("Zq1x")), false); // unknown type: registered
    // The meaning of a value depends on the mode. Mode 0 takes this one as a type code like the
    // others, and mode 1 takes all three as extensions.
    types.AppendLong(int32_t(Extension("qzx")), false);         // as an extension in mode 1
    ObjectArray names;
    for (const char* n : {"Text", "Other", "Third"}) {
        auto* s = new UnicodeString31;
        s->SetFromAnsiText(n);
        names.AppendObject(s, false);
    }
    int32_t before = environment->CountFileTypes();
    // Allocated with new, so that the test decides when each dialog goes and can count the types
    // right after it.
    auto* open = new GetFileDialog(&types, &names, 0);
    EXPECT_EQ(environment->CountFileTypes(), before + 2); // 'Zq1x' and 'qzx' as types
    EXPECT_EQ(open->GetFilterTypes(1)->GetLong(1), int32_t(kText));
    auto* save = new PutFileDialog(&types, &names, 1, MakeFourCharCode("crea"));
    // The open dialog is still there with its two entries, and the save dialog adds one for each
    // of the three values.
    EXPECT_EQ(environment->CountFileTypes(), before + 5); // three extensions
    EXPECT_EQ(uint32_t(save->GetFilterCreators(3)->GetLong(1)), MakeFourCharCode("crea"));
    delete open;
    delete save;
    EXPECT_EQ(environment->CountFileTypes(), before);
    // In mode 2 an unknown type is not registered, so the count stays the same while the dialog
    // exists.
    PutFileDialog plain(&types, &names, 2, 0);
    EXPECT_EQ(environment->CountFileTypes(), before);
    EXPECT_EQ(plain.GetFilterTypes(2), nullptr); // an unknown type is no filter type
}

// A type a dialog registers for its list never takes the code of one still
// in the table: here a file opened while a list dialog was up keeps its
// extension's entry after the dialog's own entries went, and the next list
// dialog's second type would otherwise have come back to that entry's code.
TEST_F(FileDialogs, RegisteredTypesNeverShareACode) {
    Add(kResTypeOpenDialog, 500, TwoFilterOpen(1));
    const uint32_t first = MakeFourCharCode("Zq1x"), second = MakeFourCharCode("Zq2x");
    LongArray types;
    types.AppendLong(int32_t(first), false);
    types.AppendLong(int32_t(second), false);
    ObjectArray names;
    for (const char* n : {"First", "Second"}) {
        auto* s = new UnicodeString31;
        s->SetFromAnsiText(n);
        names.AppendObject(s, false);
    }
    // Kept until the file has been opened, so its entries are in the table when the file's
    // extension is registered.
    auto* listed = new GetFileDialog(&types, &names, 0);
    script.file = [&](win32::FileDialogSession* s) {
        s->TypeFileName(folder / "data.qzq");
        s->PressControl(win32::IDOK);
    };
    DiskFile* opened = environment->AskFileToOpen(resources.get(), 500, nullptr);
    ASSERT_NE(opened, nullptr);
    // Read before the file object is deleted; the entry in the table remains and is removed at the
    // end of the test.
    const uint32_t openedType = opened->GetFileType();
    delete opened;
    delete listed;

    // The same list once more, now with the opened file's entry left over in the table.
    GetFileDialog again(&types, &names, 0);
    const uint32_t firstType = uint32_t(again.GetFilterTypes(1)->GetLong(1));
    const uint32_t secondType = uint32_t(again.GetFilterTypes(2)->GetLong(1));
    EXPECT_NE(firstType, secondType);
    EXPECT_NE(secondType, openedType);
    EXPECT_NE(firstType, openedType);
    // Each code leads to its own entry.
    EXPECT_EQ(environment->GetFileTypeInfo(firstType), first);
    EXPECT_EQ(environment->GetFileTypeInfo(secondType), second);
    EXPECT_EQ(environment->GetFileTypeForExtension(Extension("QZQ")), openedType);
    // The entry belongs to no dialog, so the test has to remove it for the count in TearDown.
    environment->RemoveFileType(openedType);
}

TEST_F(FileDialogs, SaveDialogHookFollowsTheFilterAndOneFilterRunsWithoutIt) {
    Add(kResTypeSaveDialog, 600,
        Bytes()
            .Header(0, "Save as", 1, 2)
            .Reference("Text")
            .U32(0)
            .U32(kText)
            .U32(0)
            .Reference("Table")
            .U32(0)
            .U32(kCsv)
            .U32(0));
    PutFileDialog dialog(resources.get(), 600);
    // The suggested file has a bare name and the type 'TEXT'. The dialog shows it with that type's
    // extension, as "Notes.TXT", and starts in its folder.
    DiskFile suggested((folder / "Notes").c_str(), kText, 0);
    std::string seenName, seenFolder, afterChange;
    bool hooked = false;
    script.file = [&](win32::FileDialogSession* s) {
        hooked = s->HasHook();
        seenName = s->GetFileName();
        seenFolder = s->GetInitialFolder();
        s->TypeFileName("report.txt");
        s->ChooseFilter(2);
        // Read directly after the filter changes and before the dialog is confirmed, so the new
        // extension must already be in the name field. It is spelled as in the type table:
        // "report.txt" turns into "report.CSV".
        afterChange = s->GetFileName();
        s->PressControl(win32::IDOK);
    };
    DiskFile* chosen = environment->RunSaveFileDialog(&dialog, &suggested);
    EXPECT_TRUE(hooked);
    EXPECT_EQ(seenName, "Notes.TXT");
    EXPECT_EQ(seenFolder, folder.path());
    EXPECT_EQ(afterChange, "report.CSV");
    // The filter the user chose is written back to the dialog object.
    EXPECT_EQ(dialog.GetSelectedIndex(), 2);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetFileType(), kCsv);
    EXPECT_EQ(PathOf(chosen), folder / "report.CSV");
    // The file keeps its name without the extension, while the full path above has it.
    UnicodeHandleString stored;
    chosen->GetName(&stored);
    EXPECT_EQ(Text(&stored), "report");
    // The caller owns the file that a dialog returns.
    delete chosen;

    // One filter and no extra button: no hook; an empty name becomes "*" plus
    // the extension, and the name the user keeps arrives without it.
    LongArray types;
    types.AppendLong(int32_t(kText), false);
    ObjectArray names;
    names.AppendObject(new UnicodeString31, false);
    // A list of one type with an empty filter name and no creator.
    PutFileDialog single(&types, &names, 0, 0);
    script.file = [&](win32::FileDialogSession* s) {
        hooked = s->HasHook();
        seenName = s->GetFileName();
        s->TypeFileName("plain.txt");
        s->PressControl(win32::IDOK);
    };
    chosen = environment->RunSaveFileDialog(&single, nullptr);
    EXPECT_FALSE(hooked);
    EXPECT_EQ(seenName, "*.*");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetFileType(), kText);
    delete chosen;
}

TEST_F(FileDialogs, ExtraButtonClosesEitherDialogAsCancelled) {
    for (bool save : {false, true}) {
        LongArray types;
        types.AppendLong(int32_t(kText), false);
        ObjectArray names;
        names.AppendObject(new UnicodeString31, false);
        // Both dialogs are built in each round, but only the one under test is run, through the
        // common base class.
        GetFileDialog open(&types, &names, 0);
        PutFileDialog put(&types, &names, 0, 0);
        FileDialog* dialog = save ? static_cast<FileDialog*>(&put) : &open;
        UnicodeString31 label;
        label.SetFromAnsiText("Other place");
        // Only the first text is given. GetText accepts a null target, and its result alone tells
        // whether a text exists.
        dialog->SetTexts(&label, nullptr);
        EXPECT_TRUE(dialog->GetText(1, nullptr));
        EXPECT_FALSE(dialog->GetText(2, nullptr));
        std::string seenLabel;
        bool pressed = false, closed = false;
        script.file = [&](win32::FileDialogSession* s) {
            seenLabel = s->GetControlText(kFileDialogExtraButtonId);
            pressed = s->PressControl(kFileDialogExtraButtonId);
            // A session that has been closed refuses further input, so a failed attempt to type
            // shows that the button ended it.
            closed = !s->TypeFileName("late.txt");
        };
        DiskFile* chosen = save ? environment->RunSaveFileDialog(dialog, nullptr)
                                : environment->RunOpenFileDialog(dialog);
        EXPECT_EQ(chosen, nullptr) << save;
        EXPECT_EQ(seenLabel, "Other place");
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(closed);
        // The returned null is the same as for a plain cancel; only this flag tells the caller
        // that the extra button was used. The error code stays 0 because nothing failed.
        EXPECT_TRUE(dialog->WasExtraButtonPressed());
        EXPECT_EQ(win32::CommDlgExtendedError(), 0u);
    }
}

TEST_F(FileDialogs, OpenedNamesGiveTheirTypesByExtension) {
    Add(kResTypeOpenDialog, 500, TwoFilterOpen(1));
    // A known extension comes back in the table's spelling, so "report.txt" becomes "report.TXT"
    // and "table.CsV" becomes "table.CSV". A name without an extension has type 0.
    struct Case {
        const char* typed;
        const char* path; // the file's name with its extension
        uint32_t type;
    } cases[] = {
        {"archive.tar.gz", "archive.tar.gz", 0},
        {"report.txt", "report.TXT", kText},
        {"table.CsV", "table.CSV", kCsv},
        {"noext", "noext", 0},
    };
    for (const Case& c : cases) {
        script.file = [&](win32::FileDialogSession* s) {
            // The CSV filter is chosen in each case, yet "report.txt" still gets the type 'TEXT':
            // the extension decides, not the filter. The index returned is still that of the
            // filter.
            s->ChooseFilter(2);
            s->TypeFileName(folder / c.typed);
            s->PressControl(win32::IDOK);
        };
        int32_t index = 0;
        DiskFile* chosen = environment->AskFileToOpen(resources.get(), 500, &index);
        ASSERT_NE(chosen, nullptr) << c.typed;
        EXPECT_EQ(PathOf(chosen), folder / c.path);
        EXPECT_EQ(chosen->GetFileType(), c.type) << c.typed;
        EXPECT_EQ(index, 2);
        delete chosen;
    }
    // An extension the table lacks is registered for the file.
    int32_t before = environment->CountFileTypes();
    script.file = [&](win32::FileDialogSession* s) {
        s->TypeFileName(folder / "data.qzq");
        s->PressControl(win32::IDOK);
    };
    DiskFile* chosen = environment->AskFileToOpen(resources.get(), 500, nullptr);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(environment->CountFileTypes(), before + 1);
    EXPECT_EQ(environment->GetFileTypeForExtension(Extension("QZQ")), chosen->GetFileType());
    // The type is read from the file, so it is removed from the table before the file is deleted.
    environment->RemoveFileType(chosen->GetFileType());
    delete chosen;
}

TEST_F(FileDialogs, EveryDialogCancelsWithoutAResponderAndOneRunsAtATime) {
    Add(kResTypeOpenDialog, 500, TwoFilterOpen(1), "Opening");
    // A description without any filter is valid here, and its dialog can still be asked for and
    // cancelled.
    Add(kResTypeSaveDialog, 600, Bytes().Header(0, "Save", 1, 0), "Saving");
    win32::SetDialogResponder(nullptr);
    // A value no dialog would give, so the 1 below shows that the index is written even when the
    // dialog is cancelled.
    int32_t index = -5;
    UnicodeString31 name;
    name.SetFromAnsiText("Opening");
    EXPECT_EQ(environment->AskFileToOpenNamed(resources.get(), &name, &index), nullptr);
    EXPECT_EQ(index, 1);
    name.SetFromAnsiText("Saving");
    EXPECT_EQ(environment->AskFileToSaveNamed(nullptr, resources.get(), &name, &index), nullptr);
    EXPECT_EQ(environment->AskFileToSave(nullptr, resources.get(), 600, nullptr), nullptr);
    GetFileDialog open(resources.get(), 500);
    EXPECT_EQ(environment->RunOpenFileDialog(&open), nullptr);
    EXPECT_EQ(win32::CommDlgExtendedError(), 0u);

    // A dialog asked for while another runs is refused.
    win32::SetDialogResponder(&script);
    // Starts as a pointer that is neither null nor ever followed. A null afterwards can then only
    // come from the inner call, which proves that it was made and refused.
    DiskFile* inner = reinterpret_cast<DiskFile*>(1);
    script.file = [&](win32::FileDialogSession*) {
        GetFileDialog second(resources.get(), 500);
        inner = environment->RunOpenFileDialog(&second);
    };
    // The script only tries the second dialog and confirms nothing in the first, so the outer run
    // returns no file either.
    EXPECT_EQ(environment->RunOpenFileDialog(&open), nullptr);
    EXPECT_EQ(inner, nullptr);
}

} // namespace
