// The engine-dialog family of the callback entry, asked through the entry:
// a dialog context's variables and array variables by name, arrays filled
// from resources and texts, the modal run answered by the responder, the
// object settings, the plug-in values of a context and the registry that
// routes events to modeless dialogs.
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/WindowKinds.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/model/ExternalAreas.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/Drawing.h"
#include "engine/tools/editors/Strings.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/tests/CollationFixture.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The form the requests below open: an entry, a button without an action,
// an accepting button, and three pages.
const char* kSelectorForms = R"(form 7201 "Amounts"
  page 1
    variable 10 10 30 200 name="vAmount" kind=0 size=12
    variable 40 10 60 90 name="bSave" kind=2 title="Save"
    variable 40 110 60 190 name="bOK" kind=28 option3=2 title="OK"
  end page
  page 2
    variable 10 10 30 200 name="vSecond" kind=1 size=12
  end page
  page 3
    variable 10 10 30 200 name="vThird" kind=1 size=12
  end page
end
form 7202 "Tabs"
  page 1
    variable 10 10 60 200 name="vTab" kind=11
    variable 70 10 120 200 name="vTab" kind=11
    variable 130 10 150 200 name="vTab" kind=0 size=12
    variable 160 10 210 200 name="vPages" kind=11
  end page
end
)";

// The tests run with two resource files open, the engine's own and a forms file built from the
// text above, plus the international tables and process 1 to run in. The helpers fill a request
// block, send it through PluginCallback and read the answer out of the same block.
class EngineDialogSelectors : public ResourceFixture {
protected:
    // Stays 0 until the forms file is open. TearDown closes it only when positive, so a SetUp
    // stopped by an earlier assertion leaves nothing to close.
    int16_t formsFile = 0;
    void SetUp() override {
        ResourceFixture::SetUp();
        // The engine's file and the forms' file are stored big-endian and
        // read in host order, as the program reads them.
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        // Without this stop the next line would look up the home file of a null handle. The
        // engine's file is found through a resource it holds, so its path is not needed here.
        ASSERT_NE(swaps, 0u);
        TbxSetResFileFlipProc(TbxHomeResFile(swaps), FlipEngineFileResource);
        ResourceSourceSet set;
        std::string error;
        // The source text goes the whole way round: parsed into resources, written to a file in
        // the fixture's folder, then opened like any other resource file. A parse or write error
        // is printed with the failed assertion.
        ASSERT_TRUE(ParseResourceSource(kSelectorForms, "forms.txt", set, error)) << error;
        ASSERT_TRUE(WriteResourceFile(PathOf("Forms.RSR"), set.resources, error)) << error;
        formsFile = TbxOpenResFile(PathOf("Forms.RSR").c_str());
        ASSERT_GT(formsFile, 0);
        // The flip procedure belongs to one file reference, so the setting made for the engine's
        // file does not cover this one. It has to be in place before a request loads a form.
        TbxSetResFileFlipProc(formsFile, FlipEngineFileResource);
        // Names compare with the engine's international tables.
        LoadInternationalTables();
        InitTextServices();
        // The scheduler is started before the process that is to run under it is made.
        StartTestScheduler();
        MakeIdleTestProcesses(1);
    }
    void TearDown() override {
        // The processes go first, while the files they may be using are still open; the base
        // fixture is taken down last, the reverse of SetUp.
        ClearTestProcesses();
        if (formsFile > 0) TbxCloseResFile(formsFile);
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    // Opens "Amounts" into the context through 201.
    static void OpenAmounts(DialogContext* dialog) {
        EngineCallbackBlock block = Block(dialog);
        // 201 takes the form's name zero-terminated in `text`, where the variable requests take a
        // length byte first (see SetText).
        std::strcpy(reinterpret_cast<char*>(block.text), "Amounts");
        Call(201, &block);
        // A successful open gives the same context back in `long1`; for an unknown form it comes
        // back null. A failure here leaves only this helper, and the calling test runs on.
        ASSERT_EQ(block.long1.GetPointer(), dialog);
    }
    // Gives a pointer straight into the object's handle, or null when no object is bound to the
    // name. The pointer holds only while that block stays where it is, so fetch it again after a
    // request that may change the object.
    static ActiveObjectRecord* ObjectOf(DialogContext* dialog, const char* name) {
        // The lookup wants a length byte and then the characters: "bSave" goes in as 5, b, S, a,
        // v, e. The buffer leaves room for 63 characters.
        uint8_t p[64] = {uint8_t(std::strlen(name))};
        std::memcpy(p + 1, name, p[0]);
        Handle object = FindVariableObjectByName(dialog->form.pageContainer, p);
        return object ? reinterpret_cast<ActiveObjectRecord*>(TbxDeref(object)) : nullptr;
    }
    // A block for the context and the name (zero-terminated in `alphaValue`).
    static EngineCallbackBlock Block(DialogContext* dialog, const char* name = "") {
        EngineCallbackBlock block;
        // Cleared whole, so that a flag, number or pointer the test does not set goes into the
        // request as zero.
        std::memset(&block, 0, sizeof block);
        block.long1.SetPointer(dialog);
        // One byte less than the field is copied; the last one keeps its zero from the clearing
        // above, so even a name that is cut short stays terminated.
        std::strncpy(reinterpret_cast<char*>(block.alphaValue), name, sizeof block.alphaValue - 1);
        return block;
    }
    // The return value is the block's result code. Other answers are written over the request's
    // own fields, which is why the tests mostly build a fresh block for the next call.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // 200 makes the context and gives it in `long1`. The caller has to release it: through Dispose
    // when no form or window was given to it, otherwise through 202, which also closes the window.
    static DialogContext* NewContext() {
        EngineCallbackBlock block = Block(nullptr);
        EXPECT_EQ(Call(200, &block), 0);
        return static_cast<DialogContext*>(block.long1.GetPointer());
    }
    static void Dispose(DialogContext* dialog) {
        EngineCallbackBlock block = Block(dialog);
        Call(336, &block);
    }
    // Writes the length into one byte and the characters after it without a terminator, so a text
    // must stay within 255 characters.
    static void SetText(EngineCallbackBlock* block, const std::string& text) {
        block->text[0] = uint8_t(text.size());
        std::memcpy(block->text + 1, text.data(), text.size());
    }
    static std::string TextOf(const EngineCallbackBlock& block) {
        return std::string(reinterpret_cast<const char*>(block.text + 1), block.text[0]);
    }
    // Element n of a text array variable through 218.
    static std::string Element(DialogContext* dialog, const char* name, int32_t n) {
        EngineCallbackBlock block = Block(dialog, name);
        // Elements count from 1 when they are read.
        block.long2.Set(n);
        Call(218, &block);
        return TextOf(block);
    }
    // A request that takes and gives `long2`; what it gives.
    static int32_t WithLong2(int16_t selector, DialogContext* dialog, int32_t long2 = 0, const char* name = "") {
        EngineCallbackBlock block = Block(dialog, name);
        block.long2.Set(long2);
        Call(selector, &block);
        return block.long2.Get();
    }
    // 242 answers -1 when the context is null or has no array of that name, so a missing array can
    // be told from an empty one, which gives 0.
    static int32_t Size(DialogContext* dialog, const char* name) { return WithLong2(242, dialog, 0, name); }
};

TEST_F(EngineDialogSelectors, VariablesReadBackWhatWasAssignedByType) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        ASSERT_NE(dialog, nullptr);
        EngineCallbackBlock block = Block(dialog, "vCount");
        block.longValue.Set(42);
        EXPECT_EQ(Call(208, &block), 0);
        // A fresh block, so the 42 can only come from the context and not from what the setter was
        // given.
        block = Block(dialog, "vCount");
        Call(207, &block);
        EXPECT_EQ(block.longValue.Get(), 42);

        // A real reads as a number truncated toward zero.
        for (double real : {2.9, -2.9}) {
            block = Block(dialog, "vReal");
            block.realValue = real;
            Call(210, &block);
            block = Block(dialog, "vReal");
            Call(207, &block);
            // 2.9 has to read as 2 and -2.9 as -2. Rounding would give 3 and -3, and rounding down
            // would give -3 for the second, so both signs are needed to pin the rule.
            EXPECT_EQ(block.longValue.Get(), int32_t(real));
            block = Block(dialog, "vReal");
            Call(209, &block);
            // Reading the variable as a number just before must not have converted what is stored:
            // the full real is still there.
            EXPECT_EQ(block.realValue, real);
        }

        block = Block(dialog, "vName");
        SetText(&block, "Dupont");
        Call(212, &block);
        block = Block(dialog, "vName");
        Call(211, &block);
        EXPECT_EQ(TextOf(block), "Dupont");
        block = Block(dialog, "vName");
        Call(309, &block);
        // 309 gives the text as bare characters in a handle: there is no length byte, and the
        // handle's size is the length. The handle is the caller's to dispose of.
        Handle h = block.handle.GetHandle();
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), "Dupont");
        TbxDisposeHandle(h);

        block = Block(dialog, "vDate");
        // The words run day, month, year; 14 could not be a month, so a swapped order would show.
        block.dateValue[0] = 14;
        block.dateValue[1] = 7;
        block.dateValue[2] = 1989;
        Call(230, &block);
        block = Block(dialog, "vDate");
        Call(231, &block);
        EXPECT_EQ(block.dateValue[0], 14);
        EXPECT_EQ(block.dateValue[2], 1989);

        block = Block(dialog, "vTime");
        block.longValue.Set(3600);
        Call(338, &block);
        block = Block(dialog, "vTime");
        Call(339, &block);
        EXPECT_EQ(block.longValue.Get(), 3600);
        // A time is no date: three zero words.
        block = Block(dialog, "vTime");
        // A 9 is planted in the first word, so the zero found afterwards must have been written by
        // 231.
        block.dateValue[0] = 9;
        Call(231, &block);
        EXPECT_EQ(block.dateValue[0], 0);

        // A typed value in and out (206 releases the old value first).
        TypedValue value{};
        value.type = kLongValue;
        int32_t seven = 7;
        // The payload is raw bytes, so the number is copied in rather than assigned through a cast
        // pointer.
        std::memcpy(value.payload, &seven, 4);
        block = Block(dialog, "vName");
        // `handle` carries the plain address of the caller's TypedValue here, not a memory handle.
        // The value has to live until the call returns.
        block.handle.SetPointer(&value);
        Call(206, &block);
        TypedValue read{};
        block = Block(dialog, "vName");
        block.handle.SetPointer(&read);
        Call(205, &block);
        // The variable held the text "Dupont" until now. Assigning a typed value replaces its type
        // along with its contents, so it reads back as a long.
        EXPECT_EQ(read.type, kLongValue);

        // Names compare as variable names do.
        block = Block(dialog, "vname");
        // The two names travel differently: "vname" zero-terminated in `alphaValue`, "VNAME"
        // behind a length byte in `text`. They differ only in case, and `flagA` answers 1 for
        // equal.
        SetText(&block, "VNAME");
        Call(214, &block);
        EXPECT_EQ(block.flagA, 1);
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, ANullContextOrAnUnknownNameChangesNothingAndReadsEmpty) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        struct Case {
            DialogContext* dialog;
            const char* name;
        };
        // Both ways of missing a variable get the same answers: no context at all, and a context
        // that lacks the name.
        for (Case c : {Case{nullptr, "vCount"}, Case{dialog, "vMissing"}}) {
            EngineCallbackBlock block = Block(c.dialog, c.name);
            // 99 is planted so that the 0 read back proves the request clears the field on a miss.
            // The result code stays 0, so a caller learns of the miss only from the empty value.
            block.longValue.Set(99);
            EXPECT_EQ(Call(207, &block), 0);
            EXPECT_EQ(block.longValue.Get(), 0);
            block = Block(c.dialog, c.name);
            // The same device for texts: "left" would still be in the block if 211 returned
            // without writing an empty text.
            SetText(&block, "left");
            Call(211, &block);
            EXPECT_EQ(TextOf(block), "");
            block = Block(c.dialog, c.name);
            block.long2.Set(1);
            Call(219, &block);
            EXPECT_EQ(block.long3.Get(), 0);
            // The read of element 1 just before must not have created the array either.
            EXPECT_EQ(Size(c.dialog, c.name), -1);
            // Setting an element of a missing array creates nothing.
            block = Block(c.dialog, c.name);
            block.long2.Set(1);
            SetText(&block, "x");
            Call(229, &block);
            EXPECT_EQ(Size(c.dialog, c.name), -1);
        }
        // The null context's setters do nothing and do not fail.
        EngineCallbackBlock block = Block(nullptr, "vCount");
        block.longValue.Set(5);
        // There is no context to store into, and the request still answers 0 rather than an error.
        EXPECT_EQ(Call(208, &block), 0);
        block = Block(nullptr, "vCount");
        EXPECT_EQ(Call(396, &block), 0);
        EXPECT_EQ(block.long1.Get(), 0);
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, ArrayElementsAppendPastTheEndAndResize) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog, "aNames");
        // 331 makes an empty text array, so the size goes from -1 for missing to 0.
        Call(331, &block);
        EXPECT_EQ(Size(dialog, "aNames"), 0);
        // Element 0 of an empty text array appends element 1.
        block = Block(dialog, "aNames");
        block.long2.Set(0);
        SetText(&block, "first");
        Call(229, &block);
        EXPECT_EQ(Size(dialog, "aNames"), 1);
        EXPECT_EQ(Element(dialog, "aNames", 1), "first");
        block = Block(dialog, "aNames");
        // Element 1 exists now, so this write replaces "first" and the size stays 1.
        block.long2.Set(1);
        SetText(&block, "one");
        Call(229, &block);
        EXPECT_EQ(Size(dialog, "aNames"), 1);
        EXPECT_EQ(Element(dialog, "aNames", 1), "one");
        block = Block(dialog, "aNames");
        SetText(&block, "one");
        block.long2.Set(1);
        // 516 looks a text up in the array and answers with its position in `long2`.
        Call(516, &block);
        EXPECT_EQ(block.long2.Get(), 1);

        block = Block(dialog, "aCodes");
        Call(239, &block);
        // A negative position or one past the end appends. -1 adds 99 as element 1, 7 lies past a
        // size of 1 and adds 107, and -5 adds 95, so the array becomes 99, 107, 95.
        for (int32_t at : {-1, 7, -5}) {
            block = Block(dialog, "aCodes");
            block.long2.Set(at);
            block.long3.Set(100 + at);
            Call(240, &block);
        }
        EXPECT_EQ(Size(dialog, "aCodes"), 3);
        block = Block(dialog, "aCodes");
        // Position 2 is inside the array, so the 107 there is replaced and the array reads 99,
        // 500, 95.
        block.long2.Set(2);
        block.long3.Set(500);
        Call(240, &block);
        block = Block(dialog, "aCodes");
        block.long2.Set(2);
        Call(219, &block);
        EXPECT_EQ(block.long3.Get(), 500);
        block = Block(dialog, "aCodes");
        // 95 was the value appended by position -5, so a search by number has to find it at 3.
        block.longValue.Set(95);
        block.long2.Set(1);
        Call(398, &block);
        EXPECT_EQ(block.long2.Get(), 3);
        // Two inserted at 2, then the first deleted.
        block = Block(dialog, "aCodes");
        block.long2.Set(2);
        block.long3.Set(2);
        Call(243, &block);
        EXPECT_EQ(Size(dialog, "aCodes"), 5);
        block = Block(dialog, "aCodes");
        // The two new elements went in front of element 2, giving 99, new, new, 500, 95: the 500
        // moved from 2 to 4.
        block.long2.Set(4);
        Call(219, &block);
        EXPECT_EQ(block.long3.Get(), 500);
        block = Block(dialog, "aCodes");
        block.long2.Set(1);
        // A negative count deletes where a positive one inserts: one element goes at position 1,
        // and 5 becomes 4.
        block.long3.Set(-1);
        Call(243, &block);
        EXPECT_EQ(Size(dialog, "aCodes"), 4);
        // A number array takes no text: left as it was.
        block = Block(dialog, "aCodes");
        block.long2.Set(1);
        SetText(&block, "x");
        Call(229, &block);
        EXPECT_EQ(Size(dialog, "aCodes"), 4);

        block = Block(dialog, "aReals");
        Call(327, &block);
        block = Block(dialog, "aReals");
        // The append by -1 holds for real arrays as well, so 2.5 is read back below as element 1.
        block.long2.Set(-1);
        block.realValue = 2.5;
        Call(328, &block);
        block = Block(dialog, "aReals");
        block.long2.Set(1);
        Call(217, &block);
        EXPECT_EQ(block.realValue, 2.5);

        // String arrays hold their element in place.
        block = Block(dialog, "aShort");
        Call(228, &block);
        block = Block(dialog, "aShort");
        block.long2.Set(-1);
        SetText(&block, "abc");
        Call(229, &block);
        block = Block(dialog, "aShort");
        // -1 appended "abc" as element 1, so this write has to replace it with "xyz".
        block.long2.Set(1);
        SetText(&block, "xyz");
        Call(229, &block);
        EXPECT_EQ(Element(dialog, "aShort", 1), "xyz");
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, TextsSplitIntoArraysByKind) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        struct Case {
            int32_t kind;
            std::string text;
            std::vector<std::string> items;
        };
        // Kind 0 splits at line ends, with a run of them counting as one. Kind 1 takes the
        // tab-separated items of the first line, so z is dropped. Kind 3 splits at tabs and
        // returns alike. Kind 2 gathers columns: rows a b c and d e f give a d, b e and c f, each
        // item followed by a tab, and a closing return adds no further row.
        const Case cases[] = {
            {2, "a\tb\tc\rd\te\tf", {"a\td\t", "b\te\t", "c\tf\t"}},
            {2, "a\tb\tc\rd\te\tf\r", {"a\td\t", "b\te\t", "c\tf\t"}},
            {0, "one\r\r\ntwo\rthree", {"one", "two", "three"}},
            {1, "x\ty\rz", {"x", "y"}},
            {3, "x\ty\rz", {"x", "y", "z"}},
        };
        for (const Case& c : cases) {
            // The handle holds bare characters with neither length byte nor terminator; its size
            // says where the text ends.
            Handle text = TbxNewHandle(int32_t(c.text.size()));
            std::memcpy(TbxDeref(text), c.text.data(), c.text.size());
            EngineCallbackBlock block = Block(dialog, "aItems");
            block.handle.SetHandle(text);
            block.long2.Set(c.kind);
            Call(241, &block);
            // The text stays the caller's to dispose of. The elements are read after it is gone,
            // so the array must hold its own copies.
            TbxDisposeHandle(text);
            // The array was not made beforehand, so 241 creates it. The cases share one name, so a
            // refill must replace the old items: adding to them would give 6 in the second case,
            // not 3. The assertion stops before elements that do not exist are read.
            ASSERT_EQ(Size(dialog, "aItems"), int32_t(c.items.size())) << c.kind;
            for (size_t i = 0; i < c.items.size(); ++i)
                EXPECT_EQ(Element(dialog, "aItems", int32_t(i + 1)), c.items[i]) << c.kind;
        }
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, ArraysFillFromStringAndTextListsAndFormsOpenByName) {
    // The resource file is made current inside the process, which keeps
    // its own current file.
    std::string path = PathOf("Dialogs.RSR");
    TbxCreateResFile(path.c_str());
    // Shared by the first and last runs: one opens the file, the other closes it, and the requests
    // in between find their resources through it.
    int16_t file = 0;
    RunInTestProcess(1, [&] {
        file = TbxOpenResFile(path.c_str());
        ASSERT_GE(file, 1);
        // The count 2 is stored low byte first because no flip procedure is set for this file. The
        // two strings follow, each behind its length byte.
        const uint8_t strings[] = {2, 0, 3, 'o', 'n', 'e', 3, 't', 'w', 'o', 0};
        Handle list = TbxNewHandle(sizeof strings);
        std::memcpy(TbxDeref(list), strings, sizeof strings);
        // The handle belongs to the resource file once it has been added, so it is not disposed of
        // here.
        TbxAddResource(list, MakeFourCharCode("STR#"), 700, reinterpret_cast<const uint8_t*>("\0"));
        // A text list of count 2 holding three items: the count holds.
        const char texts[] = "\2\0red\0green\0blue";
        // The literal's own closing zero is left out, so "blue" ends with the handle and has no
        // terminator.
        Handle textList = TbxNewHandle(sizeof texts - 1);
        std::memcpy(TbxDeref(textList), texts, sizeof texts - 1);
        TbxAddResource(textList, MakeFourCharCode("TXT#"), 700, reinterpret_cast<const uint8_t*>("\0"));
        // A form of no pages: its version twice, then a last page of 0,
        // the same bytes in either byte order.
        Handle form = TbxNewHandle(4);
        const uint8_t empty[4] = {13, 13, 0, 0};
        std::memcpy(TbxDeref(form), empty, 4);
        // \010 is octal for 8, the length of "Settings". The name has to be stored with the
        // resource, since 201 finds a form by it.
        TbxAddResource(form, MakeFourCharCode("FOQZ"), 900, reinterpret_cast<const uint8_t*>("\010Settings"));
    });
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog, "aList");
        // 223 takes the resource type as its four characters in `long2` and the resource number in
        // `long3`.
        block.long2.Set(int32_t(MakeFourCharCode("STR#")));
        block.long3.Set(700);
        Call(223, &block);
        ASSERT_EQ(Size(dialog, "aList"), 2);
        EXPECT_EQ(Element(dialog, "aList", 2), "two");
        block = Block(dialog, "aList");
        block.long2.Set(int32_t(MakeFourCharCode("TXT#")));
        block.long3.Set(700);
        Call(223, &block);
        // The array already held "one" and "two". A size of 2 shows that the second fill replaced
        // them, and also that the third item, "blue", was left out as the count says.
        ASSERT_EQ(Size(dialog, "aList"), 2);
        EXPECT_EQ(Element(dialog, "aList", 1), "red");
        EXPECT_EQ(Element(dialog, "aList", 2), "green");

        // A form that does not exist opens nothing.
        block = Block(dialog);
        std::strcpy(reinterpret_cast<char*>(block.text), "Missing");
        Call(201, &block);
        EXPECT_EQ(block.long1.GetPointer(), nullptr);
        block = Block(dialog);
        std::strcpy(reinterpret_cast<char*>(block.text), "Settings");
        Call(201, &block);
        // The context outlives the failed open: the same one takes the next form.
        EXPECT_EQ(block.long1.GetPointer(), dialog);
        block = Block(dialog);
        Call(202, &block);
    });
    // Closed inside the process that opened it, because the current file is kept by process.
    RunInTestProcess(1, [&] { TbxCloseResFile(file); });
}

// 201 opens the window where the caller's rectangle says, with its window
// type, kind, title and option; the second byte (show nothing yet) counts
// only in a block marked with the open code.
TEST_F(EngineDialogSelectors, AnOpenedFormTakesTheCallersRectangleKindTitleAndShowByte) {
    RunInTestProcess(1, [] {
        struct Case {
            int16_t kind;
            int32_t code;
            uint8_t noShow;
            bool shown;
        } cases[] = {{1, 0x36353635, 1, false}, {0, 0x36353635, 0, true}, {2, 0, 1, true}};
        // Only the first case has both the byte and the code, so only its window stays hidden. The
        // third sets the byte with a code of 0 and is shown all the same.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            DialogContext* dialog = NewContext();
            EngineCallbackBlock block = Block(dialog);
            std::strcpy(reinterpret_cast<char*>(block.text), "Amounts");
            // Top, left, bottom, right: 190 - 70 gives the height 120 and 410 - 90 the width 320
            // checked below. The block holds only the address, so the array must live through the
            // call.
            int16_t sides[4] = {70, 90, 190, 410};
            block.long2.SetPointer(sides);
            block.long3.Set(5);
            block.shortValue = c.kind;
            block.flagA = 1;
            block.flagB = c.noShow;
            block.longValue.Set(c.code);
            // For 201 `alphaValue` holds the title behind a length byte, not a zero-terminated
            // name as in the variable requests.
            const uint8_t title[] = "\5Sums!";
            std::memcpy(block.alphaValue, title, sizeof title);
            Call(201, &block);
            ASSERT_EQ(block.long1.GetPointer(), dialog);
            WindowPtr window = dialog->form.window;
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(dialog->dialogKind, c.kind);
            EXPECT_EQ(TbxIsWindowVisible(window), c.shown);
            Rect place;
            // Measured in screen coordinates, the ones the caller's rectangle was given in.
            GetWindowRectGlobal(window, &place);
            EXPECT_EQ(place.top, 70);
            EXPECT_EQ(place.left, 90);
            EXPECT_EQ(place.bottom - place.top, 120);
            EXPECT_EQ(place.right - place.left, 320);
            uint8_t shownTitle[256] = {0};
            TbxGetWTitle(window, shownTitle);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(shownTitle + 1), shownTitle[0]), "Sums!");
            block = Block(dialog);
            Call(202, &block);
        }
    });
}

// Plays the user for a modal run: notes what the dialog shows, types new values and names the
// button that ends it.
class Typing final : public win32::DialogResponder {
public:
    // In force from construction to destruction, so its scope decides which requests get an
    // answer. The destructor clears the responder and does not restore an earlier one, so two of
    // these must not overlap.
    Typing() { win32::SetDialogResponder(this); }
    ~Typing() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        // Noted before the next line overwrites it; otherwise the test would see its own "Martin".
        shown = dialog->texts["vName"];
        dialog->texts["vName"] = "Martin";
        dialog->numbers["vCount"] = 12;
        // The name returned is the object the user is taken to have clicked.
        return "bOK";
    }
    // The other questions are declined, as if the user had cancelled them.
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::string shown;
};

TEST_F(EngineDialogSelectors, AModalRunShowsTheVariablesAndTakesBackWhatTheUserTyped) {
    // The answer's click comes through the event queue, which the process's
    // state on the test's own stack reads directly.
    MakeTestProcessCurrent(1);
    {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog, "vName");
        SetText(&block, "Dupont");
        Call(212, &block);
        block = Block(dialog, "vCount");
        block.longValue.Set(1);
        Call(208, &block);
        // The variables are set before the form is opened, so opening must keep the values already
        // in the context for the dialog to show.
        OpenAmounts(dialog);
        // Lives to the end of this block, so the second half of the test runs with no responder in
        // place.
        Typing responder;
        block = Block(dialog);
        Call(203, &block);
        EXPECT_EQ(responder.shown, "Dupont");
        EXPECT_STREQ(reinterpret_cast<const char*>(block.alphaValue), "bOK");
        // `flagA` answers accepted and `flagB` cancelled; the run without a responder below gives
        // the opposite pair.
        EXPECT_EQ(block.flagA, 1);
        EXPECT_EQ(block.flagB, 0);
        block = Block(dialog, "vName");
        Call(211, &block);
        EXPECT_EQ(TextOf(block), "Martin");
        block = Block(dialog, "vCount");
        Call(207, &block);
        // The 1 stored before the run has been replaced by the 12 the responder typed, so numbers
        // come back from the dialog as texts do.
        EXPECT_EQ(block.longValue.Get(), 12);
        block = Block(dialog);
        Call(202, &block);
    }
    // Without a responder the run is cancelled.
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog);
        // Planted at 1, so the 0 afterwards must have been written by the cancelled run.
        block.flagA = 1;
        Call(203, &block);
        EXPECT_EQ(block.flagA, 0);
        EXPECT_EQ(block.flagB, 1);
        EXPECT_EQ(block.alphaValue[0], 0);
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, ADialogEndedThroughTheEntryEndsWithThePlusObject) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        // The low byte of `long1` accepts; the closing action follows it.
        struct Case {
            int32_t code;
            uint8_t cancelled;
            uint8_t closingAction;
        } cases[] = {{1, 0, 2}, {0, 1, 1}, {0x100, 1, 1}, {0x1FF, 0, 2}};
        // 0x100 is not zero, yet its low byte is, so it cancels; 0x1FF has a low byte of 0xFF and
        // accepts. The cases share one context and switch between accepting and cancelling, so the
        // flags must be set both ways and not just raised.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            EngineCallbackBlock block = Block(nullptr);
            // 425 takes the context in `handle`, because `long1` carries the code.
            block.handle.SetPointer(dialog);
            block.long1.Set(c.code);
            EXPECT_EQ(Call(425, &block), 0);
            EXPECT_EQ(dialog->form.endOfEntry, 1);
            EXPECT_EQ(dialog->form.cancelled, c.cancelled);
            EXPECT_EQ(dialog->form.closingAction, c.closingAction);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(dialog->form.currentObjectName + 1),
                                  dialog->form.currentObjectName[0]),
                      "+");
        }
        Dispose(dialog);
    });
}

TEST_F(EngineDialogSelectors, ObjectSettingsReachTheDialogAndContextValuesAreKept) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        OpenAmounts(dialog);
        EngineCallbackBlock block = Block(dialog, "vAmount");
        // 0x101 has the low byte 1, which is stored as the minimum's type; the 1 above it has to
        // be ignored.
        block.long2.Set(0x101); // the low byte: real
        block.realValue = 1.5;
        Call(252, &block);
        block = Block(dialog, "vAmount");
        block.long2.Set(3); // no such kind: nothing
        Call(253, &block);
        block = Block(dialog, "vAmount");
        SetText(&block, "###.##");
        Call(330, &block);
        // 337 goes by the objects' own names: the button is given one.
        std::memcpy(ObjectOf(dialog, "bSave")->header.name, "\005bSave", 6);
        block = Block(dialog, "bSave");
        block.long2.Set(0x100); // the low byte is clear: hidden
        Call(337, &block);
        block = Block(dialog, "vAmount");
        block.flagA = 0;
        Call(251, &block);
        // Fetched after the requests and not before, since a record pointer taken earlier might no
        // longer be good.
        ActiveObjectRecord* amount = ObjectOf(dialog, "vAmount");
        ASSERT_NE(amount, nullptr);
        EXPECT_EQ(amount->kind, kVariableKind) << "no longer enterable";
        ASSERT_NE(amount->entryFilter, 0u);
        const auto* limits = reinterpret_cast<const EntryFilterRecord*>(TbxDeref(amount->entryFilter));
        EXPECT_EQ(limits->enterable, 0);
        EXPECT_EQ(limits->maximumType, 5) << "an unknown kind sets nothing";
        // The display format given through 330 is kept in the entry's title, behind a length byte.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(amount->title + 1), amount->title[0]), "###.##");
        EXPECT_EQ(limits->minimumType, 1);
        double minimum = 0;
        // The limit is stored as raw bytes whose meaning depends on the type beside it, so it is
        // copied out into a double.
        std::memcpy(&minimum, limits->minimum, 8);
        EXPECT_EQ(minimum, 1.5);
        ActiveObjectRecord* save = ObjectOf(dialog, "bSave");
        ASSERT_NE(save, nullptr);
        // Hiding shows as a rectangle moved off to the left, beyond coordinate 0, and not as a
        // flag.
        EXPECT_LT(save->header.rect.left, 0) << "hidden";
        WithLong2(233, dialog, 3);
        EXPECT_EQ(WithLong2(234, dialog), 3);
        // 0x12345 needs more than 16 bits, so a value cut to a word would come back as 0x2345.
        WithLong2(258, dialog, 0x12345);
        EXPECT_EQ(WithLong2(259, dialog), 0x12345);
        WithLong2(395, dialog, 7);
        EXPECT_EQ(GetDialogPluginValues(dialog)->options[1], 7);
        // Set directly in the context's plug-in values, then asked for through 396, which gives it
        // in `long4`.
        GetDialogPluginValues(dialog)->values[3] = 44;
        block = Block(dialog);
        Call(396, &block);
        EXPECT_EQ(block.long4, 44);

        const int32_t word = -77;
        block = Block(nullptr);
        // `long1` may also be the address of a plain long: 262 then gives the number found there
        // in `long2`, sign included.
        block.long1.SetPointer(&word);
        Call(262, &block);
        EXPECT_EQ(block.long2.Get(), -77);
        // A dialog's window comes whole in `handle`, its low word in `long2`.
        WindowPtr own = dialog->form.window;
        // An address wider than 32 bits, to show that it comes back uncut. No window lies there,
        // so it is only compared and must not be followed.
        auto* far = reinterpret_cast<WindowPtr>(uintptr_t(0x613000000c80));
        dialog->form.window = far;
        block = Block(dialog);
        Call(262, &block);
        EXPECT_EQ(block.handle.GetPointer(), far);
        EXPECT_EQ(block.long2.Get(), 0xc80);
        // The real window has to be back before 202 closes the dialog.
        dialog->form.window = own;

        // The saved state of 215 carries the current resource file back.
        int16_t before = TbxCurResFile();
        block = Block(dialog);
        Call(215, &block);
        ASSERT_NE(block.long2.GetPointer(), nullptr);
        // Moves the current file away, so that 216 has something to restore.
        TbxUseResFile(0);
        // The same block goes in again on purpose: its `long2` still points to the state that 215
        // saved.
        Call(216, &block);
        EXPECT_EQ(TbxCurResFile(), before);
        block = Block(dialog);
        Call(202, &block);
    });
}

TEST_F(EngineDialogSelectors, HierarchicalListSelectionRefusesBadTablesAndMissingItems) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog, "tFields");
        Call(235, &block);
        block = Block(dialog, "tFields");
        Call(528, &block);
        EXPECT_EQ(block.long2.Get(), 0);
        block = Block(dialog, "tFields");
        // Table 0 is refused with 4001, while table 1 with field 2 is refused with 4003 below, so
        // a caller can tell the two apart.
        block.tableNumber = 0;
        EXPECT_EQ(Call(263, &block), 4001);
        block = Block(dialog, "tFields");
        block.tableNumber = 1;
        block.fieldNumber = 2;
        EXPECT_EQ(Call(263, &block), 4003);
        block = Block(dialog, "tFields");
        Call(517, &block);
        EXPECT_EQ(block.long2.Get(), 0);
        block = Block(dialog, "tFields");
        Call(238, &block);
        // Neither refused request may have left its table behind: the list still reports table 0.
        EXPECT_EQ(block.tableNumber, 0);
        block = Block(dialog, "tFields");
        Call(236, &block);
        Dispose(dialog);
    });
}

TEST(StringsEqual, ComparesTextsWithoutCase) {
    // This test runs outside the fixture, so it sets up for itself the collation that text
    // comparison relies on.
    CollationScope scope;
    MacString31 post("POST"), lower("post"), get("GET");
    EXPECT_TRUE(StringsEqual(&post, &lower));
    EXPECT_FALSE(StringsEqual(&post, &get));
    // A missing text counts as unequal and not as an error.
    EXPECT_FALSE(StringsEqual(&post, nullptr));
}

// Kept at file level because Recording is passed as a plain function address and cannot capture
// anything. It outlives a test, so it has to be cleared before use.
std::vector<std::pair<DialogContext*, int16_t>> gRouted;

int32_t Recording(DialogContext* dialog, ToolboxEvent* event) {
    // Only the event's kind is copied, so nothing here points at the event once the call is over.
    gRouted.emplace_back(dialog, event->kind);
    return 1;
}

// A plug-in's routine for the object events of a dialog's run.
void ObjectEvents(void*, void*, const uint8_t*, int16_t, int16_t) {}

TEST_F(EngineDialogSelectors, IdleEventsReachEveryVisibleRegisteredDialogOfTheProcess) {
    TbxResetWindows();
    // The windows and their registry are made afresh here and taken down at the end, so windows
    // from other tests cannot add to the events counted below.
    CreateWindowRegistry(10);
    gRouted.clear();
    RunInTestProcess(1, [] {
        Rect bounds{100, 100, 200, 300};
        auto open = [&](bool visible) {
            WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), visible, 0,
                                       InFrontOfAll(), true, 0);
            // Registered under the running process, which makes it the window's owner until
            // SetWindowOwnerProcess says otherwise.
            RegisterWindow(w, GetCurrentProcessNumber(), kDocumentLayer);
            return w;
        };
        DialogContext* shown = NewContext();
        DialogContext* hidden = NewContext();
        DialogContext* other = NewContext();
        shown->form.window = open(true);
        hidden->form.window = open(false);
        WindowPtr foreign = open(true);
        // Visible like the first window but owned by process 0, so only its owner can keep it from
        // getting the idle event.
        SetWindowOwnerProcess(foreign, 0);
        other->form.window = foreign;
        for (DialogContext* d : {shown, hidden, other}) {
            EngineCallbackBlock block = Block(d);
            block.long2.SetPointer(reinterpret_cast<const void*>(&Recording));
            Call(358, &block);
        }
        // A null event: kind 18 to the visible dialog of this process only.
        EngineCallbackBlock block = Block(nullptr);
        Call(360, &block);
        // Recording returned 1 for the idle event and the answer is still 0: an idle event is
        // passed round but does not count as taken.
        EXPECT_EQ(block.long2.Get(), 0);
        ASSERT_EQ(gRouted.size(), 1u);
        EXPECT_EQ(gRouted[0], std::make_pair(shown, int16_t(18)));

        // An update goes to the dialog of its window, which takes it.
        ToolboxEvent update{};
        update.kind = kUpdateEvent;
        // The update names its window by reference in `message`. The window is hidden and its
        // dialog still gets the event, so visibility matters only for idle events.
        update.message = TbxWindowReference(GetDialogWindow(hidden));
        block = Block(nullptr);
        block.long1.SetPointer(&update);
        Call(360, &block);
        EXPECT_EQ(block.long2.Get(), 1);
        EXPECT_EQ(gRouted.back(), std::make_pair(hidden, int16_t(kUpdateEvent)));

        // Unregistered (359 closes it too), it takes no more events.
        block = Block(hidden);
        // 359 also closes this dialog, so the loop below passes only the other two to 202.
        Call(359, &block);
        block = Block(nullptr);
        block.long1.SetPointer(&update);
        Call(360, &block);
        EXPECT_EQ(block.long2.Get(), 0);
        // Noted while the dialog exists. After 202 the pointer serves only as a key for the lookup
        // that must now find nothing.
        WindowPtr shownWindow = GetDialogWindow(shown);
        EXPECT_EQ(FindEngineDialogOfWindow(shownWindow), shown);
        for (DialogContext* d : {shown, other}) {
            block = Block(d);
            Call(202, &block);
        }
        EXPECT_EQ(FindEngineDialogOfWindow(shownWindow), nullptr);
    });
    DisposeWindowRegistry();
    TbxResetWindows();
}

TEST_F(EngineDialogSelectors, ModelessEventsResizesTabLabelsAndRequestsReachTheDialog) {
    TbxResetWindows();
    CreateWindowRegistry(10);
    RunInTestProcess(1, [] {
        Rect bounds{100, 100, 200, 300};
        WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                        InFrontOfAll(), true, 0);
        RegisterWindow(window, GetCurrentProcessNumber(), kDocumentLayer);
        DialogContext* dialog = NewContext();
        // The context gets a bare window and no form, so there are no objects on it that could
        // answer an event.
        dialog->form.window = window;

        // 358 attaches the engine's window callbacks with the two data words.
        EngineCallbackBlock block = Block(dialog);
        block.long2.SetPointer(reinterpret_cast<const void*>(&Recording));
        // `long3` and `long4` are the two data words; they come back as the attached window's
        // `code` and `context`.
        block.long3.Set(int32_t(MakeFourCharCode("PLUG")));
        block.long4 = 5;
        Call(358, &block);
        AttachedWindow attached{};
        ASSERT_TRUE(GetAttachedWindow(window, &attached));
        EXPECT_EQ(attached.code, int32_t(MakeFourCharCode("PLUG")));
        EXPECT_EQ(attached.context, 5);

        // 381: the event at `long2`, the object-event routine at `long3`.
        // An update of another window is refused; the dialog's own events
        // are taken with the routine in place for the object events.
        WindowPtr elsewhere = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1x"), true, 0,
                                           InFrontOfAll(), true, 0);
        ToolboxEvent foreignUpdate{};
        foreignUpdate.kind = kUpdateEvent;
        foreignUpdate.message = TbxWindowReference(elsewhere);
        ToolboxEvent click{};
        click.kind = kMouseDown;
        struct EventCase {
            const char* name;
            ToolboxEvent* event;
            uint8_t taken;
        } events[] = {{"another window's update", &foreignUpdate, 0}, {"a click", &click, 1}, {"no event: idle", nullptr, 1}};
        for (const EventCase& c : events) {
            SCOPED_TRACE(c.name);
            block = Block(dialog);
            block.long2.SetPointer(c.event);
            block.long3.SetPointer(reinterpret_cast<const void*>(&ObjectEvents));
            // 9 is neither answer, so a request that left the flag alone would fail in both
            // directions.
            block.flagB = 9;
            Call(381, &block);
            EXPECT_EQ(block.flagB, c.taken);
            if (c.taken) {
                // The routine is looked for only where the event was taken. Its data is the
                // dialog's context, which is how the routine can tell which dialog called.
                EXPECT_EQ(dialog->form.eventCallback, &ObjectEvents);
                EXPECT_EQ(dialog->form.eventCallbackData, dialog);
            }
        }
        TbxDisposeWindow(elsewhere);
        block = Block(dialog);
        // 385 takes its event in `long3`, where 381 takes it in `long2`.
        block.long3.SetPointer(&click);
        block.longValue.Set(3);
        Call(385, &block);
        EXPECT_EQ(block.longValue.Get(), 1) << "a click on the dialog's window is its own: taken";
        EXPECT_EQ(block.shortValue, 0) << "no object named an end";
        EXPECT_EQ(block.alphaValue[0], 0);

        // 397: the new size, one layout event, and the registry entry's
        // context as it was.
        WindowRegistryEntry* entry = nullptr;
        ASSERT_TRUE(FindWindowProcessEntry(window, &entry));
        // Noted before the resize, to be compared with the same entry after it.
        void* context = entry->formContext;
        block = Block(dialog);
        block.long2.Set(320);
        block.long3.Set(140);
        Call(397, &block);
        EXPECT_EQ(window->portRect.right - window->portRect.left, 320);
        EXPECT_EQ(window->portRect.bottom - window->portRect.top, 140);
        EXPECT_EQ(entry->formContext, context);

        // 221: the number variable, and with 6642 the tab controls' labels.
        for (int32_t code : {0, 6642}) {
            // With no form open there are no plug-in areas to receive labels, so both codes must
            // come down to setting the number variable.
            block = Block(dialog, "vTab");
            block.longValue.Set(2);
            block.long2.Set(code);
            int32_t labels = 1;
            block.handle.SetPointer(&labels);
            Call(221, &block);
        }
        EXPECT_EQ(GetDialogNumber(dialog, "vTab#"), 2);
        block = Block(dialog);
        Call(202, &block);
    });
    DisposeWindowRegistry();
    TbxResetWindows();
}

// 221 sets the number variable named after the object with "#"; with 6642
// the labels in `handle` go to every plug-in area bound to the variable, and
// to nothing else.
TEST_F(EngineDialogSelectors, TabLabelsReachThePluginAreasOfTheVariable) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog);
        std::strcpy(reinterpret_cast<char*>(block.text), "Tabs");
        Call(201, &block);
        ASSERT_EQ(block.long1.GetPointer(), dialog);
        // Two variables, so that two different addresses can be told apart; their values do not
        // matter.
        int32_t first = 1, labels = 2;
        struct Case {
            int32_t code;
            int32_t* labels;
            int32_t tab;
            const void* areas;
        } cases[] = {{0, &first, 3, nullptr}, {6642, &labels, 4, &labels}, {1, &first, 5, &labels}};
        // The order counts, as the areas keep what an earlier case gave them. Code 0 hands over
        // nothing, 6642 hands over `labels`, and code 1 offers `first` but must leave `labels` in
        // place. The number variable changes each time.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            block = Block(dialog, "vTab");
            block.longValue.Set(c.tab);
            block.long2.Set(c.code);
            block.handle.SetPointer(c.labels);
            Call(221, &block);
            EXPECT_EQ(GetDialogNumber(dialog, "vTab#"), c.tab);
            std::vector<const void*> areas, others;
            ForEachDialogObject(dialog, [&](Handle object) {
                const auto* a = reinterpret_cast<const ActiveObjectRecord*>(TbxDeref(object));
                // Other kinds of object in the form are passed over; returning true carries the
                // walk on to the next one.
                if (a->header.type != kActiveObjectType) return true;
                const bool bound = a->variableName[0] == 4 && std::memcmp(a->variableName + 1, "vTab", 4) == 0;
                (bound && a->kind == kPluginAreaKind ? areas : others).push_back(a->dialogVariable);
                return true;
            });
            ASSERT_EQ(areas.size(), 2u);
            // Of the form's four objects, three are bound to "vTab", but one of those is a plain
            // entry. It lands here with the "vPages" area, which has the right kind and the wrong
            // name.
            ASSERT_EQ(others.size(), 2u);
            for (const void* area : areas) EXPECT_EQ(area, c.areas);
            for (const void* other : others) EXPECT_EQ(other, nullptr) << "not an area of the variable";
        }
        block = Block(dialog);
        Call(202, &block);
    });
}

int32_t HostedAreaForTest(void**, const uint8_t*, intptr_t, AreaEventRecord*, const Rect*) { return 0; }

// A hosted-area procedure's address in 221 never reaches the variable: the
// variable gets the number the procedure is registered under, which only
// finds that procedure; small numbers (the engine's own) stay as they are.
TEST_F(EngineDialogSelectors, AHostedAreaProcedureIsKeptByNumberNeverByAddress) {
    RunInTestProcess(1, [] {
        DialogContext* dialog = NewContext();
        EngineCallbackBlock block = Block(dialog);
        std::strcpy(reinterpret_cast<char*>(block.text), "Tabs");
        Call(201, &block);
        auto give = [&](const EngineSlot& procedure) {
            block = Block(dialog, "vTab");
            // The whole slot is assigned rather than a number, so a procedure's address goes in at
            // full width.
            block.longValue = procedure;
            Call(221, &block);
            return GetDialogNumber(dialog, "vTab#");
        };
        EngineSlot address, number;
        address.SetPointer(reinterpret_cast<const void*>(&HostedAreaForTest));
        const int32_t registered = give(address);
        // Numbers up to kEngineAreaProcedureCount are the engine's own, and registered procedures
        // take the range just above them, so the two cannot be confused.
        EXPECT_GT(registered, kEngineAreaProcedureCount);
        EXPECT_LE(registered, kEngineAreaProcedureCount + kHostedAreaProcedureCount);
        EXPECT_EQ(HostedAreaProcedureOf(registered), &HostedAreaForTest);
        // Giving the same procedure again must find its earlier number and not use up another
        // place in the limited range.
        EXPECT_EQ(give(address), registered) << "registered once";
        for (int32_t small : {1, -1, 0}) {
            number.Set(small);
            EXPECT_EQ(give(number), small);
        }
        // One of the engine's own numbers does not name a hosted procedure, so the lookup gives
        // null; so does the first number past the end of the range, asked for next.
        EXPECT_EQ(HostedAreaProcedureOf(1), nullptr);
        EXPECT_EQ(HostedAreaProcedureOf(kEngineAreaProcedureCount + kHostedAreaProcedureCount + 1), nullptr);
        block = Block(dialog);
        Call(202, &block);
    });
}

TEST_F(EngineDialogSelectors, TheRequestDialogNeedsItsMessageAndEntry) {
    // A length byte with room for 255 characters. "old" is the answer the dialog would start from,
    // and the request writes its result back here.
    uint8_t entry[256] = {3, 'o', 'l', 'd'};
    const uint8_t* message = reinterpret_cast<const uint8_t*>("\5Name?");
    EngineCallbackBlock block = Block(nullptr);
    block.long1.SetPointer(message);
    block.long3.SetPointer(entry);
    // Planted as accepted, so the 0 below must come from the cancelled run.
    block.flagA = 1;
    EXPECT_EQ(Call(407, &block), 0);
    EXPECT_EQ(block.flagA, 0) << "cancelled while no one answers";
    // Cancelling empties the entry; the caller does not get "old" back.
    EXPECT_EQ(entry[0], 0);
    block = Block(nullptr);
    block.long3.SetPointer(entry);
    // With no message in `long1` the request is refused with -1, unlike a cancelled run, which
    // answers 0.
    EXPECT_EQ(Call(407, &block), -1);
}

} // namespace
