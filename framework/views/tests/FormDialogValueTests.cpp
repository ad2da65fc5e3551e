/*
 * Drives a form dialog's value, object, array and table-list calls and checks both ends: what the
 * caller reads back, and what reached the fixture's engine. That engine logs the selectors it is
 * sent and keeps variables and dialog objects by name, so a test first presets them, then makes
 * the call, then inspects the log or the stored state. Where the engine has to answer or hand
 * something over, a hook set with On plays its part. The metafile test stands apart: it goes
 * through the picture classes and the PNG export, which need the graphics and picture services
 * started first and shut down last.
 */
#include "FormDialogFixture.h"

#include "framework/foundation/DataObject.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/Pictures.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/Pane.h"
#include "framework/views/FormDialogValues.h"
#include "platform/quicktime/ImageCodecs.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Metafiles.h"

#include <cstring>

// --- Values ---

TEST_F(FormDialogTest, ValuesTravelByNameAndChangesOpenAnUpdateBatch) {
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    engine.dialogVariables["vCount"] = DialogVariable();
    engine.dialogVariables["vTitle"] = DialogVariable();
    TestString count("vCount"), titleName("vTitle"), text("Orders");
    // Drops what opening the dialog logged, so that the list compared below holds only what the
    // first setter sends.
    engine.Forget();
    dialog->SetObjectNumber(count, 42);
    // The batch must open before the value goes out, so the order matters here. The log holds the
    // selectors negated.
    EXPECT_EQ(engine.Sent(), (std::vector<int16_t>{-kSelDialogBeginUpdate, -kSelDialogSetNumber}));
    EXPECT_EQ(dialog->GetObjectNumber(count), 42);
    // The variable that just held the whole number 42 now takes a real, and reading it back keeps
    // the fraction.
    dialog->SetObjectReal(count, 2.5);
    EXPECT_EQ(dialog->GetObjectReal(count), 2.5);
    dialog->SetObjectText(titleName, text);
    UnicodeHandleString back;
    dialog->GetObjectText(titleName, &back);
    EXPECT_EQ(Text(&back), "Orders");
    // Three setters have run since Forget (number, real, text) with reads in between, yet only the
    // first one opened a batch. It stays open until EndUpdate.
    EXPECT_EQ(engine.Count(kSelDialogBeginUpdate), 1) << "one batch until EndUpdate";
    dialog->EndUpdate();
    EXPECT_EQ(engine.Count(kSelDialogEndUpdate), 1);
    dialog->CloseWindow();
}

TEST_F(FormDialogTest, LongTextsGoByHandleAndAnEmptyOrMissingVariableLeavesTheStringEmpty) {
    RecordingDialog dialog;
    engine.dialogVariables["vNotes"] = DialogVariable();
    engine.dialogVariables["vEmpty"] = DialogVariable();
    TestString notes("vNotes"), empty("vEmpty"), missing("vNone");
    // 1000 characters is far past the 255 a Pascal string can hold, so the text cannot travel
    // inside the call block and has to go by handle.
    std::string long_text(1000, 'n');
    TestString value(long_text);
    UnicodeHandleString read;
    // The string gets text before the live handles are counted, so whatever storage it needs is
    // already part of the baseline. The final comparison then shows only handles left behind by
    // the long-text calls.
    read.SetFromMacText("held");
    int32_t handles = TbxLiveHandleCount();
    dialog.SetLongText(notes, value);
    EXPECT_EQ(engine.dialogVariables["vNotes"].text, long_text);
    dialog.GetLongText(notes, &read);
    EXPECT_EQ(Text(&read).size(), 1000u);
    for (StringObject* name : {empty.string, missing.string}) {
        // Refilled on each pass, so a length of 0 proves that the read cleared the string. Without
        // it, the second name would pass on the emptiness the first one left.
        read.SetFromMacText("left over");
        dialog.GetLongText(name, &read);
        EXPECT_EQ(read.GetLength(), 0);
    }
    EXPECT_EQ(TbxLiveHandleCount(), handles) << "every handle given back";
}

TEST_F(FormDialogTest, TextsAreCutToWhatTheirAreaTakes) {
    RecordingDialog dialog;
    // 300 characters exceed the largest limit in the table, 255, so no row can pass without its
    // text being cut.
    TestString name("v"), long_text(std::string(300, 't'));
    // One row per call: the call to make, the selector under which its block is found in the log,
    // and the longest text that field carries. A new text-sending call needs its own row, since
    // the limits differ (80 or 255).
    struct Case {
        std::function<void()> call;
        int16_t selector;
        size_t length;
    } cases[] = {
        {[&] { dialog.SetObjectText(name, long_text); }, kSelDialogSetText, 255},
        {[&] { dialog.SetEntryFilter(name, long_text); }, kSelDialogEntryFilter, 80},
        {[&] { dialog.SetDisplayFormat(name, long_text); }, kSelDialogDisplayFormat, 255},
        {[&] { dialog.SetStaticText(name, true, long_text); }, kSelDialogStaticText, 80},
        {[&] { dialog.SetArrayText(name, 1, long_text); }, kSelArraySetText, 255},
        {[&] { dialog.FindArrayText(name, long_text, 1); }, kSelArrayFindText, 255},
    };
    for (const Case& c : cases) {
        c.call();
        // Comparing the whole string rather than its length also proves that the Pascal length
        // byte and the characters were cut together. The selector in the message tells which row
        // failed.
        EXPECT_EQ(GetPascal(engine.Last(c.selector).in.text), std::string(c.length, 't')) << c.selector;
    }
    // The flag arrives inverted: the call passed true for an object name and the engine receives
    // 0.
    EXPECT_EQ(engine.Last(kSelDialogStaticText).in.flagA, 0) << "by object name";
}

// --- Objects ---

TEST_F(FormDialogTest, VisibilityByANameThatIsBothVariableAndObjectChangesBoth) {
    auto* dialog = new RecordingDialog();
    OpenModeless(dialog);
    // "Total" is made both a variable and a named object, while "Other" is only an object and must
    // stay untouched by calls for "Total".
    engine.dialogVariables["Total"] = DialogVariable();
    engine.LastDialog().namedObjectsVisible["Total"] = true;
    engine.LastDialog().namedObjectsVisible["Other"] = true;
    TestString total("Total");
    dialog->SetObjectVisible(total, false);
    EXPECT_FALSE(engine.dialogVariables["Total"].visible);
    EXPECT_FALSE(engine.LastDialog().namedObjectsVisible["Total"]);
    EXPECT_TRUE(engine.LastDialog().namedObjectsVisible["Other"]);
    // The narrower call shows the object again but leaves the variable hidden, so the two states
    // can differ after it.
    dialog->SetNamedObjectVisible(total, true);
    EXPECT_TRUE(engine.LastDialog().namedObjectsVisible["Total"]);
    EXPECT_FALSE(engine.dialogVariables["Total"].visible) << "only the named objects";
    dialog->CloseWindow();
}

TEST_F(FormDialogTest, ObjectCallbackTouchesObjectsOnlyWithAValue) {
    RecordingDialog dialog;
    TestString area("Area");
    // A value of 0 still installs the dialog's own callback, but sends no value code, so the
    // engine is told to set the callback and nothing else.
    dialog.SetObjectCallback(area, nullptr, 0);
    const EngineCallbackBlock& none = engine.Last(kSelDialogObjectCallback).in;
    EXPECT_EQ(none.long2.Get(), 0);
    EXPECT_EQ(none.longValue.GetPointer(), reinterpret_cast<void*>(&FormDialog::HostedAreaCallback));
    // With a nonzero value, long2 carries the code that marks a value as present and the handle
    // field carries the value itself, 17.
    dialog.SetObjectCallback(area, nullptr, 17);
    EXPECT_EQ(engine.Last(kSelDialogObjectCallback).in.long2.Get(), kHostedAreaValueCode);
    EXPECT_EQ(engine.Last(kSelDialogObjectCallback).in.handle.Get(), 17);
}

TEST_F(FormDialogTest, PaneIsPlacedOverTheObjectRectangle) {
    RecordingDialog dialog;
    // Rect runs top, left, bottom, right. The pane therefore lands at h 30, v 20, with width 230 -
    // 30 = 200 and height 120 - 20 = 100.
    engine.LastDialog().objectRects["List"] = Rect{20, 30, 120, 230};
    Pane pane;
    TestString list("List");
    dialog.PlacePaneAtObject(list, &pane);
    EXPECT_EQ(pane.locationH, 30);
    EXPECT_EQ(pane.locationV, 20);
    EXPECT_EQ(pane.width, 200);
    EXPECT_EQ(pane.height, 100);
}

// --- Arrays ---

TEST_F(FormDialogTest, ArrayElementsOnePastTheEndAppendAndSearchesPastTheEndFindNothing) {
    RecordingDialog dialog;
    // The @ matches any run of characters, so "B@" finds "Beta" and passes over "Alpha".
    TestString names("aNames"), a("Alpha"), b("Beta"), pattern("B@");
    dialog.NewStringArray(names);
    dialog.SetArrayText(names, 1, a);
    dialog.SetArrayText(names, 2, b);
    EXPECT_EQ(dialog.GetArraySize(names), 2);
    // The array holds two elements, so index 3 would append. Index 4 would leave a gap and must
    // change nothing.
    dialog.SetArrayText(names, 4, a);
    EXPECT_EQ(dialog.GetArraySize(names), 2) << "two past the end is refused";
    UnicodeHandleString element;
    dialog.GetArrayText(names, 2, &element);
    EXPECT_EQ(Text(&element), "Beta");
    // Searching starts at the given element, inclusive: from 1 or 2 it reaches "Beta" at 2. From
    // 3, the first index past the end, and from 40 it answers -1 instead of failing.
    struct Find {
        int32_t start;
        int32_t found;
    } finds[] = {{1, 2}, {2, 2}, {3, -1}, {40, -1}};
    for (const Find& f : finds) EXPECT_EQ(dialog.FindArrayText(names, pattern, f.start), f.found) << f.start;
    TestString scalar("vScalar");
    engine.dialogVariables["vScalar"] = DialogVariable();
    // A variable that is no array has a size of -1, so callers must test for a negative size
    // before looping or allocating by it.
    EXPECT_EQ(dialog.GetArraySize(scalar), -1);
}

TEST_F(FormDialogTest, WholeArraysComeFromFrameworkLists) {
    RecordingDialog dialog;
    LongArray longs;
    longs.SetCount(3, true);
    // List positions start at 1, so the values are 4 + 1, 4 + 2 and 4 + 3, and the engine's array
    // must come out as 5, 6, 7 in that order.
    for (int32_t i = 1; i <= 3; ++i) longs.SetLong(4 + i, i);
    TestString name("aLongs");
    // No array of this name was made beforehand: the call creates and fills it in one go.
    dialog.SetLongArrayFromList(name, &longs);
    EXPECT_EQ(engine.dialogVariables["aLongs"].longs, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(dialog.GetArrayLong(name, 3), 7);

    TestString texts("aTexts");
    dialog.NewTextArray(texts);
    std::string long_text(600, 'x');
    TestString value(long_text);
    UnicodeHandleString back;
    back.SetFromMacText("held");
    int32_t handles = TbxLiveHandleCount();
    // The array is still empty, so element 1 is one past the end and the long text is appended. At
    // 600 characters it also has to survive whole, past the 255 limit of SetArrayText.
    dialog.SetArrayLongText(texts, 1, value);
    dialog.GetArrayLongText(texts, 1, &back);
    EXPECT_EQ(Text(&back), long_text);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(FormDialogTest, TableListFilledTwiceUnderOneNameDisposesTheFirstAndKeepsTheNameOnce) {
    RecordingDialog dialog;
    TestString list("hlTables");
    uint8_t kinds[] = {1, 2, 0};
    dialog.FillTableList(list, 0, kinds, 1, true, 0, true, true);
    // Reuses the name with no kinds. The earlier list must be disposed of first, or the engine
    // would hold two lists while the dialog knows one name.
    dialog.FillTableList(list, 0, nullptr, 1, false, 0, false, false);
    EXPECT_EQ(engine.Count(kSelTableListDispose), 1);
    EXPECT_EQ(dialog.CountTableLists(), 1);
    EXPECT_EQ(engine.LastDialog().tableLists.size(), 1u);
    // Last returns the second fill, the one without kinds, for which both the field number and
    // long4 are 0.
    const EngineCallbackBlock& in = engine.Last(kSelTableListFill).in;
    EXPECT_EQ(in.fieldNumber, 0);
    EXPECT_EQ(int32_t(in.long4), 0);
    // Clears the dispose already counted for the refill, so the 1 expected after the run belongs
    // to the surviving list alone.
    engine.Forget();
    dialog.RunModal(0);
    EXPECT_EQ(engine.Count(kSelTableListDispose), 1) << "the run's end disposes every list";
    EXPECT_EQ(dialog.CountTableLists(), 0);
    EXPECT_TRUE(engine.LastDialog().tableLists.empty());
}

// --- Pictures ---

TEST_F(FormDialogTest, MetafilePictureBecomesAPictOfItsPixels) {
    InitGraphics();
    // A 40 x 30 metafile: a red square on white.
    win32::HDC recorder = win32::CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(recorder, nullptr);
    // A GDI colour is 0x00BBGGRR, so 0x0000FF is pure red. The decoded pixels checked below are
    // 0x00RRGGBB, where the same red reads 0xFF0000.
    win32::HBRUSH red = win32::CreateSolidBrush(0x0000FF);
    // FillRect leaves out the right and bottom edges, so the square covers columns 10 to 29 and
    // rows 5 to 24. The probes below use (20, 15) inside it and (1, 1) outside.
    win32::RECT whole{0, 0, 40, 30}, square{10, 5, 30, 25};
    win32::FillRect(recorder, &whole, static_cast<win32::HBRUSH>(win32::GetStockObject(win32::WHITE_BRUSH)));
    win32::FillRect(recorder, &square, red);
    win32::DeleteObject(red);
    win32::HENHMETAFILE metafile = win32::CloseEnhMetaFile(recorder);
    ASSERT_NE(metafile, nullptr);
    EnhMetafilePicture picture(metafile, true);
    int32_t w = 0, h = 0;
    picture.GetPixelSize(&w, &h);
    ASSERT_GT(w, 0);

    Handle pict = GetPictureAsPict(&picture, true);
    ASSERT_NE(pict, 0u);
    // From here decoded holds the handle, so pict must not be disposed of directly. It is released
    // once, near the end, after decoded has given it up.
    PictPicture decoded(pict, true);
    EXPECT_EQ(decoded.GetPixelWidth(), w);
    EXPECT_EQ(decoded.GetPixelHeight(), h);
    // Decoded through the picture export, as PNG.
    InitPictureServices();
    Handle png = ExportPictureWithQuickTime(pict, kQtPngSubtype);
    ASSERT_NE(png, 0u);
    DecodedImage image;
    ASSERT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(TbxDeref(png)), size_t(TbxGetHandleSize(png)), &image));
    TbxDisposeHandle(png);
    const std::vector<uint32_t>& pixels = image.pixels;
    ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
    // Pixels lie row by row, so the index is row * w + column. The mask drops the top byte, which
    // is not part of the colour.
    EXPECT_EQ(pixels[size_t(15 * w + 20)] & 0xFFFFFF, 0xFF0000u) << "inside the square";
    EXPECT_EQ(pixels[size_t(1 * w + 1)] & 0xFFFFFF, 0xFFFFFFu) << "outside it";

    // A PICT picture made from the metafile holds the same recording.
    PictPicture assigned(&picture);
    ASSERT_TRUE(assigned.HasData());
    EXPECT_EQ(TbxGetHandleSize(assigned.GetHandle()), TbxGetHandleSize(pict));
    EXPECT_EQ(std::memcmp(TbxDeref(assigned.GetHandle()), TbxDeref(pict), size_t(TbxGetHandleSize(pict))), 0);

    // A PICT picture answers its own data: a copy, or the detached handle.
    Handle copy = GetPictureAsPict(&decoded, true);
    EXPECT_NE(copy, pict);
    EXPECT_EQ(TbxGetHandleSize(copy), TbxGetHandleSize(pict));
    TbxDisposeHandle(copy);
    // With false the picture gives up its own handle instead of a copy: the same handle as pict
    // comes back, the picture is left without data, and the caller has to dispose of it.
    Handle detached = GetPictureAsPict(&decoded, false);
    EXPECT_EQ(detached, pict);
    EXPECT_FALSE(decoded.HasData());
    TbxDisposeHandle(detached);
    ShutdownPictureServices();
    ShutdownGraphics();
}

TEST_F(FormDialogTest, PictureForTheEngineCarriesItsSixByteTrailer) {
    RecordingDialog dialog;
    TestString name("vPicture");
    Handle data = TbxNewHandle(20);
    // Fills the data with nonzero bytes, so zeros found after byte 19 must belong to the trailer.
    std::memset(TbxDeref(data), 0xAB, 20);
    Handle given = 0;
    engine.On(kSelDialogSetPicture, [&given](EngineCallbackBlock& b) { given = b.handle.GetHandle(); });
    dialog.SetObjectPicture(name, data, 20);
    // The handle passed in is itself enlarged, from 20 to 26 bytes, and handed to the engine. It
    // is not copied, so data and given are one handle and are disposed of once.
    ASSERT_EQ(given, data);
    ASSERT_EQ(TbxGetHandleSize(given), 26);
    for (int i = 20; i < 26; ++i) EXPECT_EQ(uint8_t(TbxDeref(given)[i]), 0) << i;
    TbxDisposeHandle(given);
    dialog.ClearObjectPicture(name);
    EXPECT_EQ(engine.Last(kSelDialogSetPicture).in.handle.Get(), 0);
}

TEST_F(FormDialogTest, TypedValueComesFromTheRecordTheEngineFills) {
    RecordingDialog dialog;
    HostBridge* host = bridge;
    // Acts as the engine: the block's handle field carries a pointer to a record the dialog
    // supplies, whose first byte is 255 until a value is written. The hook fills it through the
    // host bridge.
    engine.On(kSelDialogValue, [host](EngineCallbackBlock& b) {
        auto* record = static_cast<EngineValueRecord*>(b.handle.GetPointer());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(record)[0], 255) << "no value yet";
        FourByteValue amount(1234);
        host->ValueToDescriptor(&amount, record);
    });
    TestString name("vAmount");
    // Turns the filled record into a new object, which the caller owns and deletes.
    DataObject* value = dialog.GetObjectValue(name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetLong(-1), 1234);
    delete value;
}
