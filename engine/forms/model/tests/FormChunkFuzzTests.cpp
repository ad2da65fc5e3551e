/*
 * Runs the form fuzz function inside the unit tests. Two chunked forms, one from the layout writer
 * and one built by hand in the other byte order, and two block streams are the seeds. They must be
 * accepted as they stand before a campaign starts from them. The rules on layouts, records and
 * handles are checked inside the fuzz function; the test itself looks at how many inputs were
 * accepted and refused. The engine file and a scratch resource file have to be open first.
 */
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/model/tests/ChunkBuilder.h"
#include "engine/forms/model/tests/FormStreams.h"

#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// Returns 1 for an accepted input, which includes a block stream that passes its checks, and 0 for
// one refused or not tried.
int FormChunkFuzzInput(const uint8_t* data, size_t size);

namespace {

// A written form: shapes, a text, a group with a member group, a picture,
// a variable with entry attributes and default values, a field.
FuzzSeed WrittenForm() {
    FormLayout layout;
    layout.MakePages(1);
    layout.SetCurrentPage(1);
    auto* rect = new RectFormObject(&layout);
    rect->bounds = {0, 0, 20, 40};
    rect->frame = 1;
    layout.InsertObject(rect, reinterpret_cast<FormObject*>(-1));
    auto* text = new TextFormObject(&layout);
    text->bounds = {30, 0, 50, 100};
    text->SetTextFromPString(reinterpret_cast<const uint8_t*>("\3abc"));
    layout.InsertObject(text, reinterpret_cast<FormObject*>(-1));
    auto* group = new GroupFormObject(&layout);
    auto* inner = new GroupFormObject(&layout);
    auto* oval = new OvalFormObject(&layout);
    // Members are set from the inside out, giving a group within a group so that nesting is
    // written too.
    inner->SetMembers(oval);
    group->SetMembers(inner);
    layout.InsertObject(group, reinterpret_cast<FormObject*>(-1));
    auto* picture = new PictureFormObject(&layout);
    Handle pict = TbxNewHandle(12);
    std::memcpy(TbxDeref(pict), "\0\x0c\0\0\0\0\0\x10\0\x10\0\xff", 12);
    picture->SetPicture(pict);
    layout.InsertObject(picture, reinterpret_cast<FormObject*>(-1));
    auto* variable = new VariableFormObject(&layout);
    variable->SetEntryFilterText(reinterpret_cast<const uint8_t*>("\2##"));
    variable->activeKind = 6;
    Handle values = TbxNewHandle(9);
    // Nine bytes: the four of the type, a count of 1, and "ab" with its length byte. The literal's
    // own terminator is not copied.
    std::memcpy(TbxDeref(values), "STR#\0\1\2ab", 9);
    variable->defaultValues = values;
    layout.InsertObject(variable, reinterpret_cast<FormObject*>(-1));
    auto* field = new FieldFormObject(&layout);
    field->fieldNumber = 1;
    layout.InsertObject(field, reinterpret_cast<FormObject*>(-1));
    // The writer is handed layout.pages, so the current page is stored there first.
    layout.StoreCurrentPage();
    Handle h = TbxNewHandle(0);
    WriteFormChunks(h, layout.pages, &layout.properties, &layout.counters);
    FuzzSeed seed{FuzzBytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)), {4, 8}};
    TbxDisposeHandle(h);
    return seed;
}

// The other byte order, written field by field.
FuzzSeed OtherOrderForm() {
    ChunkBuilder c(true);
    size_t form = c.Group("LAYO");
    c.Chunk("Vers").N16(2).End();
    c.Flag(0, 7, "", "Other", 1);
    c.Chunk("PAG#").N16(1).End();
    c.Chunk("PAGE").N16(0).End();
    c.Draw(0x102030, 0xFFFFFF, 1, 1);
    c.Chunk("RECT").Rect(1, 2, 3, 4).Name("R").End();
    c.Chunk("GRUP").Rect(0, 0, 9, 9).End();
    size_t group = c.Group("OBJG");
    // This chunk stays open over three statements and comes to 45 bytes. End then adds a zero that
    // the chunk's length leaves out but the enclosing group's length counts.
    c.Chunk("VAR ").Rect(0, 0, 20, 100).Byte(0).Byte(1).N16(0).N16(0).N16(0).Format("");
    c.Byte(8).Byte(5).Byte(7).N32(0x01020304).Byte(0).Byte(0).N32(6).N32(0);
    c.Bytes("\0\0\0\0\0\0\0\0", 8).N16(0).End();
    c.Chunk("CCQZ").N16(0).End();
    // Inner group before outer: a group's length is whatever has been appended since it was
    // opened.
    c.EndGroup(group);
    c.Chunk("PAGE").N16(1).End();
    c.Chunk("FON#").N16(1).N16(3).Name("Geneva").Byte(0).End();
    c.EndGroup(form);
    return {c.bytes, {4, 8}};
}

TEST(FormChunkFuzz, FormsAreRefusedWholeOrReadTheSame) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    InitResourceManager();
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qz_chunkfuzz_test_" + std::to_string(::getpid()) + ".RSR");
    // A file left by an earlier process with the same id would otherwise be in the way.
    std::filesystem::remove(path);
    int16_t file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    ASSERT_GT(file, 0);
    ResetFormLayoutState();

    std::vector<FuzzSeed> seeds = {WrittenForm(), OtherOrderForm(),
                                   {FormStream::Form(1).Shape(2, 0, 0, 10, 10).Text("hi").Field(1, 0, 0, "#").End().bytes, {2}},
                                   {FormStream::Form(2).Shape(3, 1, 1, 2, 2).End().Shape(4, 1, 1, 5, 5).End().bytes, {2}}};
    // A refused seed would leave the campaign mutating a form that is already broken.
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(FormChunkFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FormChunkFuzzInput, seeds, 300, 100, 4051);
    // Both outcomes must be frequent, or the campaign would exercise one path of the readers and
    // barely touch the other.
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 50);

    ResetFormLayoutState();
    ResetResourceManager();
    std::filesystem::remove(path);
    TbxCloseResFile(engineFile);
}

} // namespace
