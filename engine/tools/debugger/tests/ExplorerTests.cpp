// The explorer's node model and the outline pane: line references, stored
// forms, nodes from tokens (and the strict form for names from outside),
// value lines and their elements, branches and their refresh, the system
// branch and its timing lines, and a screenshot of an outline.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/MainLoop.h"
#include "engine/services/TextTables.h"
#include "engine/db/Cache.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/lang/text/ValueText.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/db/Records.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/web/WebServer.h"
#include "platform/screen/Png.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/screen/EventQueue.h"
#include "platform/win32/DialogResponder.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"
#include "platform/win32/Kernel.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testvalues;

namespace {

const uint8_t kEmpty[1] = {0};

std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string ListItem(int16_t list, int16_t item) {
    uint8_t text[256] = {0};
    TbxGetIndString(text, list, item);
    return Str(text);
}

class ExplorerTest : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        savedTables = GetTextTables();
        LoadTextTables();
        ClockUseManual(1000);
        SetTestTables({{"Clients", {{"Name", 0, 0, 0}, {"Age", 9, 0, 0}, {"Photo", 3, 0, 0}, {"Notes", 2, 0, 0}}},
                       {"Invoices", {{"Number", 9, 0, 0}, {"Total", 1, 0, 0}, {"Code", 0, 0, 0}}}});
        UseTestTableContexts();
        CreateDebuggerObject();
        Rect frame{40, 40, 560, 520};
        window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1E"), true, 0, InFrontOfAll(),
                              true, 0);
        TbxSetPort(window);
        dialog = new ItemDialog();
        dialog->OpenInWindow(window);
        pane = new ExplorerListPane();
        Rect bounds{4, 4, 516, 476};
        ASSERT_GE(pane->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
        ASSERT_NE(pane->listObject, nullptr);
    }
    void TearDown() override {
        delete dialog;
        TbxDisposeWindow(window);
        DestroyDebuggerObject();
        FreeTestTableContexts();
        // The method table the fixture made goes before the structure does.
        if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
        gStructure.methodDirectory = 0;
        gStructure.methodCount = 0;
        SetTestTables({});
        ExplorerTimingOn = 0;
        win32::SetPerformanceFrequencyForTests(-1);
        ClockUseReal();
        // The command order built from the loaded names goes with them.
        ResetSortedCommandList();
        GetTextTables() = savedTables;
        InterpFixture::TearDown();
    }

    HierarchicalList* List() { return pane->listObject; }
    std::vector<int32_t> Children(int32_t line) {
        std::vector<int32_t> out;
        int32_t child = ListObjectGetRelatedItem(List(), line, kRelFirstChild);
        for (; child != -1; child = ListObjectGetRelatedItem(List(), child, kRelNextSibling)) out.push_back(child);
        return out;
    }
    // The two columns of a line as the list shows them.
    std::pair<std::string, std::string> Texts(int32_t line) {
        uint8_t first[256] = {0}, second[256] = {0};
        ListItemData data{};
        data.textLength = 255;
        data.text = first;
        data.text2Length = 255;
        data.text2 = second;
        EXPECT_TRUE(ListObjectGetItemData(List(), line, &data));
        return {std::string(reinterpret_cast<char*>(first), data.textLength),
                std::string(reinterpret_cast<char*>(second), data.text2Length)};
    }
    void Expand(int32_t line) { ListObjectApplyToItem(List(), line, 1); }
    void Collapse(int32_t line) { ListObjectApplyToItem(List(), line, 0); }
    // Inserts a top-level node (populated at once when it is a branch).
    int32_t AddTop(ExplorerNode* node) {
        std::vector<int32_t> tops = Children(-1);
        const int32_t line = InsertExplorerLine(pane, -1, tops.empty() ? -1 : tops.back(), node);
        if (node->nodeType == 1) static_cast<ExplorerBranchNode*>(node)->PopulateNow(pane, line);
        if (node->referenceCount < 1) delete node;
        return line;
    }
    // A process variable node of the name, on its record.
    ExplorerVariableNode* Variable(const std::string& name) {
        std::vector<uint8_t> n = PName(name);
        auto* node = new ExplorerVariableNode(3, n.data());
        EXPECT_NE(node->Resolve(), Handle(0)) << name;
        return node;
    }
    TypedValue RealArray(int32_t count) {
        TypedValue v = Undefined();
        EXPECT_TRUE(DeclareArray(&v, kRealValue, count, true, 0));
        return v;
    }

    WindowPtr window = nullptr;
    ItemDialog* dialog = nullptr;
    ExplorerListPane* pane = nullptr;
    TextTables savedTables{};
};

// --- Line references ---

TEST_F(ExplorerTest, LineReferencesStandForParametersTablesFieldsVariablesAndRetainedNodes) {
    EXPECT_EQ(MakeExplorerNodeFromLineReference(31), nullptr);
    for (intptr_t reference : {32, 255}) {
        ExplorerNode* node = MakeExplorerNodeFromLineReference(reference);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetKind(), 5);
        EXPECT_EQ(static_cast<ExplorerParameterNode*>(node)->number, reference - 32);
        EXPECT_EQ(node->MakeLineReference(), reference);
        delete node;
    }
    ExplorerTableNode table(2);
    EXPECT_EQ(table.MakeLineReference(), 0x80001);
    ExplorerFieldNode field(int16_t(2), int16_t(3));
    EXPECT_EQ(field.MakeLineReference(), (3 + 2 * 65536) * 4 + 1);
    struct Case {
        intptr_t reference;
        int32_t type;
        int16_t table, field;
    } cases[] = {{0x80001, 8, 2, 0}, {(3 + 2 * 65536) * 4 + 1, 9, 2, 3}, {(1 << 18) + 1, 8, 1, 0}};
    for (const Case& c : cases) {
        ExplorerNode* node = MakeExplorerNodeFromLineReference(c.reference);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetKind(), c.type);
        if (c.type == 8) {
            EXPECT_EQ(static_cast<ExplorerTableNode*>(node)->number, c.table);
        }
        int16_t t = 0, f = 0;
        GetExplorerNodeField(node, &t, &f);
        EXPECT_EQ(t, c.type == 9 ? c.table : 0);
        EXPECT_EQ(f, c.field);
        EXPECT_EQ(node->MakeLineReference(), c.reference);
        delete node;
    }

    // Variables on their records: tag 2 process, tag 3 interprocess.
    SetVar("vCount", Real(4));
    SetShared("gTotal", Real(9));
    ExplorerVariableNode* process = Variable("vCount");
    std::vector<uint8_t> shared = PName("gTotal");
    ExplorerVariableNode interprocess(2, shared.data());
    ASSERT_NE(interprocess.Resolve(), Handle(0));
    for (ExplorerVariableNode* node : {process, &interprocess}) {
        const intptr_t reference = node->MakeLineReference();
        EXPECT_EQ(reference & 3, node->nodeType == 2 ? 3 : 2);
        ExplorerNode* back = MakeExplorerNodeFromLineReference(reference);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetKind(), node->nodeType);
        EXPECT_TRUE(back->Equals(node));
        delete back;
    }
    // A record of a small handle number (a fresh process has them) still
    // comes back as its variable, never as a parameter's line.
    for (Handle record : {Handle(1), Handle(0x1c), Handle(0xFFFFFFFF)}) {
        ExplorerVariableNode early(3, record, -1, -1);
        ExplorerNode* back = MakeExplorerNodeFromLineReference(early.MakeLineReference());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetKind(), 3);
        EXPECT_EQ(static_cast<ExplorerVariableNode*>(back)->variable, record);
        delete back;
    }

    // An element is a retained clone: the holder that takes the reference
    // keeps it alive, and dropping it frees it (the leak checker watches).
    process->SetIndex1(2);
    const intptr_t retained = process->MakeLineReference();
    ASSERT_EQ(retained & 3, 0);
    ExplorerNode* same = MakeExplorerNodeFromLineReference(retained);
    EXPECT_EQ(same->referenceCount, 1);
    EXPECT_TRUE(same->Equals(process));
    ExplorerNode* holder = nullptr;
    HoldExplorerNode(&holder, retained);
    EXPECT_EQ(holder, same);
    EXPECT_EQ(same->referenceCount, 2);
    ReleaseLineReference(retained);
    EXPECT_EQ(same->referenceCount, 1);
    HoldExplorerNode(&holder, 31);
    EXPECT_EQ(holder, nullptr);
    delete process;
}

// --- Stored forms ---

std::vector<uint8_t> Written(ExplorerNode* node, uint8_t swap) {
    BufferByteStream stream;
    stream.swap = swap;
    EXPECT_EQ(WriteExplorerNode(node, &stream), 0);
    Handle h = 0;
    stream.TakeBuffer(&h);
    std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

ExplorerNode* ReadBack(const std::vector<uint8_t>& bytes, uint8_t swap) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    BufferByteStream stream;
    stream.AttachBuffer(h);
    stream.swap = swap;
    return ReadExplorerNode(&stream);
}

TEST_F(ExplorerTest, EveryStoredNodeReadsBackAsWrittenInEitherByteOrder) {
    std::vector<uint8_t> name = PName("vList"), local = PName("myLocal"), constant = PName("Pi value");
    auto element = [](ExplorerValueNode* node, int32_t a, int32_t b) {
        node->index1 = a;
        node->index2 = b;
        return node;
    };
    std::vector<ExplorerNode*> nodes = {
        element(new ExplorerVariableNode(3, name.data()), 4, -1),
        element(new ExplorerVariableNode(2, name.data()), -1, -1),
        element(new ExplorerLocalVariableNode(local.data()), 2, 7),
        element(new ExplorerParameterNode(5), -2, -1),
        element(new ExplorerConstantNode(constant.data()), -1, -1),
        new ExplorerTableNode(2),
        new ExplorerFieldNode(int16_t(2), int16_t(3)),
        new ExplorerConstantGroupNode(17000, constant.data()),
        new ExplorerExpressionNode(GetTableDefinition(1), Tokens("vList{2}+[1:2]*3")),
        new ExplorerExpressionNode(0, 0),
        CreateExplorerNode(1, 7),
        CreateExplorerNode(11, 0),
        CreateExplorerNode(6, 0),
    };
    for (uint8_t swap : {0, 1}) {
        for (ExplorerNode* node : nodes) {
            ASSERT_NE(node, nullptr);
            std::vector<uint8_t> bytes = Written(node, swap);
            ExplorerNode* read = ReadBack(bytes, swap);
            ASSERT_NE(read, nullptr) << "type " << node->nodeType << " swap " << int(swap);
            EXPECT_EQ(read->GetKind(), node->GetKind());
            EXPECT_TRUE(read->Equals(node)) << "type " << node->nodeType;
            EXPECT_EQ(Written(read, swap), bytes) << "type " << node->nodeType << " swap " << int(swap);
            delete read;
        }
    }
    // The type and kind words lead in the stream's own order.
    std::vector<uint8_t> table = Written(nodes[5], 1);
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[3], 8);
    EXPECT_EQ(table[5], 2);
    // A branch writes its type and kind, and nothing of its own.
    EXPECT_EQ(Written(nodes[10], 0).size(), 8u);
    for (ExplorerNode* node : nodes) delete node;

    // A branch kind the factory does not know, an unknown type and a cut
    // stream read as nothing.
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{1, 0, 0, 0, 99, 0, 0, 0}, std::vector<uint8_t>{44, 0, 0, 0},
                                       std::vector<uint8_t>{8, 0, 0, 0, 2}, std::vector<uint8_t>{1, 0}})
        EXPECT_EQ(ReadBack(bytes, 0), nullptr);
}

// --- Nodes from tokens ---

TEST_F(ExplorerTest, TokensGiveAVariableWithItsIndexesOrAnExpression) {
    struct Case {
        const char* code;
        int32_t type, index1, index2;
    } cases[] = {
        {"vA{3}", 3, 3, -1},     {"vA{3}{4}", 3, 3, 4},   {"<>gA{1}", 2, 1, -1}, {"vA", 3, -1, -1},
        {"$7", 5, -1, -1},       {"[1:2]", 9, -1, -1},    {"[1:0]", 8, -1, -1},  {"vA{3}{4}{5}", 10, -1, -1},
        {"vA{3}+1", 10, -1, -1}, {"m:Compute", 10, -1, -1}, {"vA{vB}", 10, -1, -1}, {"1+2", 10, -1, -1},
    };
    for (const Case& c : cases) {
        ExplorerNode* node = MakeExplorerNodeFromTokens(0, Tokens(c.code));
        ASSERT_NE(node, nullptr) << c.code;
        EXPECT_EQ(node->GetKind(), c.type) << c.code;
        if (auto* value = c.type >= 2 && c.type <= 5 ? static_cast<ExplorerValueNode*>(node) : nullptr) {
            EXPECT_EQ(value->index1, c.index1) << c.code;
            EXPECT_EQ(value->index2, c.index2) << c.code;
        }
        delete node;
    }
    EXPECT_EQ(MakeExplorerNodeFromTokens(0, 0), nullptr);

    // A group after the token at the position is taken whole; one that does
    // not close leaves the single token's node.
    Handle tokens = Tokens("vB+vA{2}*3");
    int32_t count = 0;
    ExplorerNode* node = MakeExplorerNodesFromTokens(0, tokens, 3, &count);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(node->GetKind(), 3);
    EXPECT_EQ(static_cast<ExplorerValueNode*>(node)->index1, 2);
    delete node;
    node = MakeExplorerNodesFromTokens(0, tokens, 1, &count);
    EXPECT_EQ(count, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetKind(), 3);
    delete node;
    DisposeCode(tokens);
    tokens = Tokens("vA{({2})");
    node = MakeExplorerNodesFromTokens(0, tokens, 1, &count);
    EXPECT_EQ(count, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(static_cast<ExplorerValueNode*>(node)->index1, -1);
    delete node;
    DisposeCode(tokens);
    tokens = Tokens("vA{{2}}+1");
    node = MakeExplorerNodesFromTokens(0, tokens, 1, &count);
    EXPECT_EQ(count, 6) << "nested groups of the same kind are counted";
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetKind(), 10);
    delete node;
    DisposeCode(tokens);
}

int gRoutineCalls = 0;
void CountCall(int16_t*, int16_t, void**, int16_t, void*) { ++gRoutineCalls; }

// A name that comes from a request resolves only to a variable, a field or
// a table; anything that would run code gives none and runs nothing.
TEST_F(ExplorerTest, TheStrictEntryRefusesAnythingButAReference) {
    DefineRoutines({{"probe", {}}}, CountCall);
    DefineMethods({{"Compute", {"<>gHit:=1"}}});
    gRoutineCalls = 0;
    for (const char* code : {"r:probe", "m:Compute", "vA+1", "@41", "vA{vB}", "vA{3}{4}{5}", "1", "$1", "[1:9]"}) {
        EXPECT_EQ(MakeReferenceNodeFromTokens(0, Tokens(code)), nullptr) << code;
    }
    for (const char* text : {"Compute", "vA+1", "probe"}) {
        Handle tokens = 0;
        TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)), &tokens);
        EXPECT_EQ(MakeReferenceNodeFromTokens(0, tokens), nullptr) << text;
    }
    EXPECT_EQ(gRoutineCalls, 0);
    EXPECT_EQ(SharedReal("gHit"), 0);
    struct Case {
        const char* code;
        int32_t type;
    } accepted[] = {{"vA{3}", 3}, {"<>gA", 2}, {"[2:3]", 9}, {"[2:0]", 8}};
    for (const Case& c : accepted) {
        ExplorerNode* node = MakeReferenceNodeFromTokens(0, Tokens(c.code));
        ASSERT_NE(node, nullptr) << c.code;
        EXPECT_EQ(node->GetKind(), c.type) << c.code;
        delete node;
    }
}

// A field is written only for a user of its table's save group.
TEST_F(ExplorerTest, AFieldWriteWithoutTheSaveGroupStoresNothing) {
    TableContext* context = GetTableContext(2);
    ASSERT_NE(context, nullptr);
    ExplorerFieldNode number(int16_t(2), int16_t(1));
    uint8_t shown[256];
    const uint8_t text[] = "\00242";
    EXPECT_FALSE(number.SetValueFromText(text, nullptr)) << "no record to write into";
    // A record in memory to write into.
    LayOutTestDefinition(GetTableDefinition(2));
    NewRecordBuffer(GetTableDefinition(2), &context->recordBuffer, 0);
    context->loaded = 1;
    ASSERT_NE(context->recordBuffer, Handle(0));
    EXPECT_TRUE(number.SetValueFromText(text, nullptr));
    number.GetValueText(shown, 255, nullptr, 0);
    EXPECT_EQ(Str(shown), "42");
    // A picture field takes no text: nothing is stored, and that is no fault.
    TableContext* clients = GetTableContext(1);
    LayOutTestDefinition(GetTableDefinition(1));
    NewRecordBuffer(GetTableDefinition(1), &clients->recordBuffer, 0);
    clients->loaded = 1;
    ExplorerFieldNode photo(int16_t(1), int16_t(3));
    EXPECT_FALSE(photo.IsEditable(nullptr));
    EXPECT_TRUE(photo.SetValueFromText(text, nullptr));
    TypedValue picture;
    photo.GetValue(&picture);
    EXPECT_EQ(ReadValueField<int32_t>(reinterpret_cast<uint8_t*>(&picture), 2), 0) << "no picture bytes";
    DisposeValue(&picture);

    const int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * 1 + kSaveAccessGroup;
    ASSERT_GE(TbxGetHandleSize(gStructure.properties), at + 2);
    const int16_t group = 1;
    std::memcpy(TbxDeref(gStructure.properties) + at, &group, 2);
    UseTestPasswordSystem(true);
    const uint8_t other[] = "\00277";
    EXPECT_FALSE(number.SetValueFromText(other, nullptr));
    TypedValue value = Real(77);
    EXPECT_FALSE(number.SetValue(&value));
    number.GetValueText(shown, 255, nullptr, 0);
    EXPECT_EQ(Str(shown), "42");
    UseTestPasswordSystem(false);
    const int16_t none = 0;
    std::memcpy(TbxDeref(gStructure.properties) + at, &none, 2);
}

// --- Value lines ---

TEST_F(ExplorerTest, ArraysAndBlobsExpandIntoTheirElementLines) {
    SetVar("vBig", RealArray(250));
    SetVar("vSmall", RealArray(3));
    SetVar("vBlob", Blob("abcde"));
    struct Case {
        const char* name;
        size_t lines;
        bool sizeLine;
        int32_t last;
    } cases[] = {{"vBig", 102, true, 100}, {"vSmall", 5, true, 3}, {"vBlob", 5, false, 4}};
    for (const Case& c : cases) {
        const int32_t line = AddTop(Variable(c.name));
        ASSERT_GE(line, 0);
        ListItemData data{};
        ASSERT_TRUE(ListObjectGetItemData(List(), line, &data));
        Expand(line);
        std::vector<int32_t> children = Children(line);
        ASSERT_EQ(children.size(), c.lines) << c.name;
        bool made = false;
        ExplorerNode* first = pane->NodeOfLine(children[0], &made);
        EXPECT_EQ(static_cast<ExplorerValueNode*>(first)->index1, c.sizeLine ? -2 : 0) << c.name;
        ExplorerNode* last = pane->NodeOfLine(children.back(), &made);
        EXPECT_EQ(static_cast<ExplorerValueNode*>(last)->index1, c.last) << c.name;
        Collapse(line);
        EXPECT_TRUE(Children(line).empty()) << "a collapsed line holds no lines";
    }
    // The element's name carries its index; its text the element.
    const int32_t line = AddTop(Variable("vSmall"));
    Run("vSmall{2}:=7.5");
    Expand(line);
    std::vector<int32_t> children = Children(line);
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(Texts(children[3]).first, "vSmall{2}");
    EXPECT_EQ(Texts(children[3]).second, "7.5");
    EXPECT_EQ(Texts(children[0]).second, "3") << "the size line";
}

TEST_F(ExplorerTest, ATwoDimensionalRowExpandsIntoItsColumnsAndAPointerIntoItsTarget) {
    // Rows 0 to 2; row 2 an array of reals 0 to 4 (owned by the grid).
    TypedValue grid = Undefined();
    ASSERT_TRUE(DeclareArray(&grid, kTwoDimensionalArrayType, 2, true, 0));
    TypedValue row = RealArray(4);
    Handle storage = ReadValueField<Handle>(reinterpret_cast<uint8_t*>(&grid), kArrayHandleOffset);
    std::memcpy(TbxDeref(storage) + 2 * 12, &row, 12);
    SetVar("vGrid", grid);
    const int32_t line = AddTop(Variable("vGrid"));
    Expand(line);
    std::vector<int32_t> rows = Children(line);
    ASSERT_EQ(rows.size(), 4u); // the size line and rows 0 to 2
    Expand(rows[3]);
    std::vector<int32_t> columns = Children(rows[3]);
    ASSERT_EQ(columns.size(), 5u);
    bool made = false;
    auto* column = static_cast<ExplorerValueNode*>(pane->NodeOfLine(columns[4], &made));
    EXPECT_EQ(column->index1, 2);
    EXPECT_EQ(column->index2, 4);

    SetVar("vTarget", Real(3));
    PointerRecord record{};
    record.kind = 1;
    record.scope = 1;
    std::vector<uint8_t> targetName = PName("vTarget");
    std::memcpy(record.variable.name, targetName.data(), targetName.size());
    record.variable.element = -1;
    TypedValue pointerValue = Undefined();
    pointerValue.type = kPointerValue;
    Handle held = TbxNewHandle(sizeof record);
    std::memcpy(TbxDeref(held), &record, sizeof record);
    WriteValueField(reinterpret_cast<uint8_t*>(&pointerValue), 2, held);
    SetVar("vPointer", pointerValue);
    const int32_t pointer = AddTop(Variable("vPointer"));
    Expand(pointer);
    std::vector<int32_t> target = Children(pointer);
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(Texts(target[0]).first, "vTarget");
    EXPECT_EQ(Texts(target[0]).second, "3");
}

TEST_F(ExplorerTest, AStringVariableSetFromTextKeepsItsRecordToItsSize) {
    SetVar("vName", String("ab", 10));
    ExplorerVariableNode* node = Variable("vName");
    const uint8_t text[] = "\017a longer string";
    EXPECT_TRUE(node->SetValueFromText(text, nullptr));
    // The record: its header, the width word, the length and the characters.
    EXPECT_EQ(TbxGetHandleSize(node->variable), kVariableValue + 5 + 9);
    uint8_t shown[256];
    node->GetValueText(shown, 255, nullptr, 0);
    EXPECT_EQ(Str(shown), "a longer ");
    const uint8_t shorter[] = "abc";
    EXPECT_TRUE(node->SetValueFromText(shorter, nullptr));
    EXPECT_EQ(TbxGetHandleSize(node->variable), kVariableValue + 5 + 3);
    node->GetValueText(shown, 255, nullptr, 0);
    EXPECT_EQ(Str(shown), "abc");
    delete node;
}

// --- Equality ---

TEST_F(ExplorerTest, NodesCompareByRecordNameOrText) {
    SetShared("gShared", Real(1));
    std::vector<uint8_t> shared = PName("gShared"), missing = PName("vMiss@"), missed = PName("vMissing");
    ExplorerVariableNode a(2, shared.data()), b(2, shared.data());
    EXPECT_TRUE(a.Equals(&b));
    EXPECT_TRUE(a.resolved && b.resolved);
    b.index1 = 2;
    EXPECT_FALSE(a.Equals(&b));
    // Unresolved: by name (the wildcard rule) and index 1.
    ExplorerVariableNode c(3, missing.data()), d(3, missed.data());
    EXPECT_TRUE(d.Equals(&c));
    c.index1 = 1;
    EXPECT_FALSE(d.Equals(&c));
    EXPECT_FALSE(a.Equals(&c));
    ExplorerExpressionNode e(0, Tokens("vA+1")), f(0, Tokens("vA+1")), g(0, Tokens("vA+2"));
    EXPECT_TRUE(e.Equals(&f));
    EXPECT_FALSE(e.Equals(&g));
}

// --- Branches ---

TEST_F(ExplorerTest, BranchesRebuildWhenTheirCountsChange) {
    SetVar("vOne", Real(1));
    const int32_t branch = AddTop(CreateExplorerNode(1, 4));
    Expand(branch);
    const size_t before = Children(branch).size();
    EXPECT_GE(before, 1u);
    pane->RefreshLines(false);
    EXPECT_EQ(Children(branch).size(), before);
    SetVar("vTwo", Real(2));
    pane->RefreshLines(false);
    EXPECT_EQ(Children(branch).size(), before + 1);

    const int32_t shared = AddTop(CreateExplorerNode(1, 3));
    Expand(shared);
    const size_t sharedBefore = Children(shared).size();
    SetShared("gNew", Real(2));
    pane->RefreshLines(false);
    EXPECT_EQ(Children(shared).size(), sharedBefore + 1);

    // Sets and semaphores: a new one rebuilds the branch.
    const uint8_t setName[] = "\005Mine1";
    const int32_t sets = AddTop(CreateExplorerNode(1, 9));
    Expand(sets);
    const size_t setsBefore = Children(sets).size();
    ASSERT_EQ(CreateEmptySet(setName, 1), 0);
    pane->RefreshLines(false);
    std::vector<int32_t> setLines = Children(sets);
    ASSERT_EQ(setLines.size(), setsBefore + 1);
    EXPECT_EQ(Texts(setLines.back()).second, "0" + ListItem(852, 8) + "[Clients]");
    DeleteNamedSet(setName);
    CreateNamedFlagRegistry();
    const int32_t semaphores = AddTop(CreateExplorerNode(1, 8));
    Expand(semaphores);
    EXPECT_TRUE(Children(semaphores).empty());
    const uint8_t flagName[] = "\004Lock";
    ASSERT_EQ(SetNamedFlag(flagName, 0), 0);
    pane->RefreshLines(false);
    std::vector<int32_t> flagLines = Children(semaphores);
    ASSERT_EQ(flagLines.size(), 1u);
    EXPECT_EQ(Texts(flagLines[0]).first, "Lock");
    EXPECT_EQ(Texts(flagLines[0]).second.rfind(ListItem(852, 7), 0), 0u) << Texts(flagLines[0]).second;
    ClearNamedFlag(flagName);
    DisposeNamedFlagRegistry();

    const int32_t processes = AddTop(CreateExplorerNode(1, 10));
    Expand(processes);
    EXPECT_EQ(Children(processes).size(), size_t(ProcessCount()));
    Collapse(processes);
    EXPECT_TRUE(Children(processes).empty());

    const int32_t tables = AddTop(CreateExplorerNode(1, 7));
    Expand(tables);
    std::vector<int32_t> lines = Children(tables);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Texts(lines[1]).first, "[Invoices]");
    Expand(lines[1]);
    EXPECT_EQ(Children(lines[1]).size(), 4u) << "the lock count line and three fields";
}

TEST_F(ExplorerTest, ParametersFollowThePanesCallRecord) {
    // Two call records: the first with parameters 1 and 2 (slot 0 the
    // result), the second with none.
    ExecutionFrame first{}, second{};
    first.parameterCount = 2;
    first.parameterBlock = TbxNewHandleClear(3 * int32_t(sizeof(TypedValue)));
    TypedValue values[3] = {Undefined(), Real(1.5), Real(2.5)};
    std::memcpy(TbxDeref(first.parameterBlock), values, sizeof values);
    second.parameterCount = -1;
    pane->context = &first;
    const int32_t branch = AddTop(CreateExplorerNode(1, 6));
    Expand(branch);
    std::vector<int32_t> lines = Children(branch);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Texts(lines[2]).first, "$2");
    EXPECT_EQ(Texts(lines[2]).second, "2.5");
    pane->RefreshLines(false);
    EXPECT_EQ(Children(branch), lines) << "the same context keeps its lines";
    pane->context = &second;
    pane->RefreshLines(false);
    EXPECT_TRUE(Children(branch).empty()) << "another context rebuilds them";
    Collapse(branch);
    pane->context = nullptr;
    TbxDisposeHandle(first.parameterBlock);
}

TEST_F(ExplorerTest, AProcessThatEndedShowsItsEndAndItsTime) {
    ExplorerProcessNode node(1);
    uint8_t text[256];
    node.GetName(text, 255, nullptr, 0);
    EXPECT_NE(Str(text).find(Str(CurrentProcessRecord()->name)), std::string::npos);
    node.GetValueText(text, 255, nullptr, 0);
    EXPECT_NE(Str(text).find("s "), std::string::npos) << Str(text);
    ProcessEntryAt(1)->inUse = 0;
    node.GetName(text, 255, nullptr, 0);
    ProcessEntryAt(1)->inUse = 1;
    const std::string ended = ListItem(169, 3);
    ASSERT_FALSE(ended.empty());
    EXPECT_NE(Str(text).find(ended), std::string::npos) << Str(text);
    ExplorerProcessNode outside(99);
    outside.GetName(text, 255, nullptr, 0);
    EXPECT_EQ(text[0], 0);
}

// --- The system branch ---

TEST_F(ExplorerTest, TheSystemBranchShowsSeventeenLinesOrFiftyFiveWithTiming) {
    for (uint8_t timing : {0, 1}) {
        ExplorerTimingOn = timing;
        const int32_t branch = AddTop(CreateExplorerNode(1, 12));
        EXPECT_EQ(Children(branch).size(), timing ? 55u : 17u);
        bool made = false;
        std::vector<int32_t> types;
        for (int32_t line : Children(branch)) {
            ExplorerNode* node = pane->NodeOfLine(line, &made);
            types.push_back(node->GetKind());
            if (made) delete node;
        }
        EXPECT_EQ(types[0], 21);
        EXPECT_EQ(types[6], 16);
        EXPECT_EQ(types[7], timing ? 45 : 22);
        EXPECT_EQ(types.back(), 50);
        ListObjectDeleteItem(List(), branch);
    }
}

TEST_F(ExplorerTest, TimingLinesShowMillisecondsPerSecondAndCalls) {
    ExplorerTimingOn = 1;
    int64_t frequency = 0;
    win32::QueryPerformanceFrequency(&frequency);
    // 30 calls in the shown period, 1500 ms in all.
    NetworkCallStatistics& shown = const_cast<NetworkCallStatistics&>(LastNetworkCallStatistics());
    const NetworkCallStatistics saved = shown;
    shown.counts[10] = 30;
    shown.times[10] = frequency * 3 / 2;
    shown.counts[11] = 0;
    shown.times[11] = 0;
    uint8_t expected[81] = "\0";
    NumberText number{};
    LongToNumberText(500, &number);
    FormatNumber(&number, reinterpret_cast<const uint8_t*>("\014### ##0 ms/s"));
    CopyPString(number.text, expected, 81);
    struct Case {
        int16_t call;
        int64_t frequency;
        std::string text;
    } cases[] = {{10, -1, Str(expected) + " (10 calls)"}, {11, -1, "-"}, {10, 0, " (10 calls)"}};
    for (const Case& c : cases) {
        win32::SetPerformanceFrequencyForTests(c.frequency);
        BuildExplorerNodeList(pane, -1);
        // The call timing lines follow the first seven lines.
        std::vector<int32_t> lines = Children(-1);
        ASSERT_GE(lines.size(), 55u);
        EXPECT_EQ(Texts(lines[7 + c.call]).first, "Time in: " + std::string(NetworkCallName(c.call)));
        EXPECT_EQ(Texts(lines[7 + c.call]).second, c.text) << c.call;
        ListObjectDeleteItem(List(), -1);
    }
    shown = saved;
}

TEST_F(ExplorerTest, TheRequestRateShowsADashFirstAndARateFromTheSecondDisplay) {
    WebServerState& server = GetWebServerState();
    const uint8_t running = server.running;
    const int32_t requests = server.requests;
    server.running = 1;
    server.requests = 100;
    std::unique_ptr<ExplorerNode> node(CreateExplorerNode(49, 0));
    uint8_t text[256];
    node->GetValueText(text, 255, nullptr, 0);
    EXPECT_EQ(Str(text), "-");
    ClockAdvanceTicks(120);
    server.requests = 141;
    node->GetValueText(text, 255, nullptr, 0);
    std::string expected = ListItem(401, 28);
    ASSERT_NE(expected.find('^'), std::string::npos);
    expected.replace(expected.find('^'), 1, "141");
    expected.replace(expected.find('^'), 1, "20");
    EXPECT_EQ(Str(text), expected);
    server.running = running;
    server.requests = requests;
}

TEST_F(ExplorerTest, MemoryPressureFollowsTheReleaseRequestsOfTheLastMinute) {
    std::unique_ptr<ExplorerNode> node(CreateExplorerNode(28, 0));
    struct Case {
        int32_t requests;
        int16_t item;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 2}, {6, 3}, {20, 3}, {21, 4}, {400, 4}};
    for (const Case& c : cases) {
        GetDebuggerState()->shortagesLastMinute = c.requests;
        uint8_t text[256];
        node->GetValueText(text, 255, nullptr, 0);
        EXPECT_EQ(Str(text), ListItem(871, c.item)) << c.requests;
    }
    GetDebuggerState()->shortagesLastMinute = 0;
}

// --- Memory ---

TEST_F(ExplorerTest, MemoryLinesMeasureTheCacheArea) {
    const bool made = gCache.base == nullptr;
    if (made) {
        ASSERT_TRUE(InitCacheArea(1 << 20));
    }
    // Table 1's cached-record directory: a root, one second-level and one
    // third-level block, and one cached record.
    Handle root = CacheAllocate(1024, 0), second = CacheAllocate(1024, 0), third = CacheAllocate(1024, 0),
           record = CacheAllocate(100, 0);
    for (Handle h : {root, second, third}) std::memset(TbxDeref(h), 0, 1024);
    std::memcpy(TbxDeref(root), &second, 4);
    std::memcpy(TbxDeref(second), &third, 4);
    std::memcpy(TbxDeref(third) + 4 * 7, &record, 4);
    GetTableDescriptor(1)->recordCacheRoot = root;

    for (uint8_t timing : {0, 1}) {
        ExplorerTimingOn = timing;
        const int32_t memory = AddTop(CreateMemoryBranch());
        Expand(memory);
        std::vector<int32_t> lines = Children(memory);
        std::vector<int32_t> types;
        bool madeNode = false;
        for (int32_t line : lines) {
            ExplorerNode* node = pane->NodeOfLine(line, &madeNode);
            types.push_back(node->GetKind() == 1 ? 100 + static_cast<ExplorerBranchNode*>(node)->branchKind
                                                 : node->GetKind());
            if (madeNode) delete node;
        }
        const std::vector<int32_t> expected =
            timing ? std::vector<int32_t>{37, 36, 115, 116, 117, 124, 118, 119, 120, 121}
                   : std::vector<int32_t>{37, 116, 117, 124};
        EXPECT_EQ(types, expected) << "timing " << int(timing);
        // The total: bytes, the cache area's size, the share and the handles.
        uint8_t area[256];
        FormatByteSize(gCache.areaSize, area, 256);
        const std::string total = Texts(memory).second;
        EXPECT_NE(total.find(" / " + Str(area) + " ("), std::string::npos) << total;
        EXPECT_EQ(total.substr(total.size() - 8), " handles") << total;
        if (timing) {
            // The cache blocks line counts every block in use, negated: its
            // detailed form ends with item 29.
            pane->displayFlags |= kShowNumbers;
            const std::string blocks = Texts(lines[1]).second;
            const std::string word = ListItem(541, 29);
            ASSERT_GE(blocks.size(), word.size());
            EXPECT_EQ(blocks.substr(blocks.size() - word.size()), word) << blocks;
            EXPECT_NE(blocks.find(std::to_string(CacheBlocksInUse()) + word), std::string::npos) << blocks;
            // The cached records of table 1: four handles and their bytes.
            Expand(lines[3]);
            std::vector<int32_t> tables = Children(lines[3]);
            ASSERT_EQ(tables.size(), 3u) << "the hits line and one line per table";
            uint8_t bytes[256], percent[32];
            FormatByteSize(3 * (1024 + 16) + 100 + 16, bytes, 256);
            PercentOf(3 * (1024 + 16) + 100 + 16, gCache.areaSize, percent);
            EXPECT_EQ(Texts(tables[1]).second,
                      Str(bytes) + " (" + Str(percent) + "%), 4" + ListItem(541, 28));
            EXPECT_NE(Texts(tables[1]).first.find("Clients"), std::string::npos);
            // The address pages' lines carry type 32, as the index pages' do.
            Expand(lines[6]);
            for (int32_t line : Children(lines[6])) {
                ExplorerNode* node = pane->NodeOfLine(line, &madeNode);
                if (node->GetKind() != 37) {
                    EXPECT_EQ(node->GetKind(), 32);
                }
                if (madeNode) delete node;
            }
            pane->displayFlags &= uint8_t(~kShowNumbers);
        }
        ListObjectDeleteItem(List(), memory);
    }
    GetTableDescriptor(1)->recordCacheRoot = 0;
    for (Handle h : {root, second, third, record}) CacheRelease(h);
    if (made) FreeCacheArea();
}

// --- Context ---

TEST_F(ExplorerTest, AnEndedProcessesNodesReadNothingAndStoreNothing) {
    SetVar("vHere", Real(5));
    const int32_t line = AddTop(Variable("vHere"));
    EXPECT_EQ(Texts(line).second, "5");
    pane->processNumber = 7; // no such process: the scope is not entered
    EXPECT_EQ(Texts(line).second, ListItem(50, 9)) << "undefined";
    ListNotice notice{};
    notice.item = line;
    ASSERT_TRUE(ListObjectGetItemData(List(), line, &notice.data));
    uint8_t typed[] = "9";
    notice.data.text2 = typed;
    notice.data.text2Length = 1;
    EXPECT_EQ(ExplorerListPaneCallback(List(), kListEdited, &notice), 0);
    pane->processNumber = 1;
    EXPECT_EQ(RealVar("vHere"), 5);
    EXPECT_EQ(Texts(line).second, "5");
}

// A node of another process reads that process's variables, and the
// running process's state is back afterwards.
TEST(ExplorerContext, ANodeOfAnotherProcessReadsThatProcessesVariables) {
    MakeTestProcessesWithContexts(2);
    const uint8_t name[] = "\006vOther";
    for (int16_t p : {2, 1}) {
        BecomeTestProcess(p);
        TypedValue value = Real(p * 10);
        StoreVariable(name, &value);
        if (ProcessEntry* entry = ProcessEntryAt(p)) {
            Handle* table = nullptr;
            int16_t* count = nullptr;
            GetProcessVariableTable(&table, &count);
            entry->globals.variableTable = *table;
            entry->globals.variableCount = *count;
        }
    }
    Rect frame{40, 40, 240, 340};
    WindowPtr window =
        TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1C"), true, 0, InFrontOfAll(), true, 0);
    TbxSetPort(window);
    auto* dialog = new ItemDialog();
    dialog->OpenInWindow(window);
    auto* pane = new ExplorerListPane();
    Rect bounds{4, 4, 196, 296};
    ASSERT_GE(pane->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
    EXPECT_EQ(pane->processNumber, 1);
    ProcessRecord* mine = CurrentProcessRecord();
    const Handle variables = gVariables.activeTable;
    for (int16_t p : {2, 1}) {
        SetExplorerProcess(pane, p);
        // Builders run in the pane's context: the node resolves there.
        int32_t line = -1;
        {
            ExplorerPaneScope scope(pane);
            ExplorerVariableNode node(3, name);
            line = InsertExplorerLine(pane, -1, -1, &node);
        }
        uint8_t second[256] = {0};
        ListItemData data{};
        data.text2 = second;
        data.text2Length = 255;
        ASSERT_TRUE(ListObjectGetItemData(pane->listObject, line, &data));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(second), data.text2Length), std::to_string(p * 10));
        EXPECT_EQ(CurrentProcessRecord(), mine);
        EXPECT_EQ(gVariables.activeTable, variables);
    }
    delete dialog;
    TbxDisposeWindow(window);
    ResetVariableState();
    ClearTestProcessesWithContexts();
}

// --- The pane's messages and the watch-list storage ---

TEST_F(ExplorerTest, AWatchListAddsAnExpressionOnceAndAnswersItsMessages) {
    pane->displayFlags |= kPaneWatchList;
    SetVar("vA", Real(2));
    const uint8_t name[] = "vA";
    const int32_t row = AddExplorerExpression(pane, name, 2);
    ASSERT_GE(row, 0);
    const uint8_t sum[] = "vA+1";
    const int32_t second = AddExplorerExpression(pane, sum, 4);
    ASSERT_GE(second, 0);
    EXPECT_EQ(Texts(second).second, "3");
    EXPECT_EQ(pane->QueryListItem0(), second) << "a new row is selected";
    EXPECT_EQ(AddExplorerExpression(pane, name, 2), row) << "the same expression selects its row";
    EXPECT_EQ(pane->QueryListItem0(), row);
    EXPECT_EQ(Children(-1).size(), 2u);
    EXPECT_EQ(AddExplorerExpression(pane, name, 0), -1) << "no text, no row";

    // The display options toggle and toggle back; 20 also collapses.
    struct Case {
        int32_t message;
        uint8_t flag;
    } toggles[] = {{kPaneToggleTypes, kShowTypes},
                   {kPaneToggleNumbers, kShowNumbers},
                   {kPaneToggleQuoted, kPaneQuotedTexts},
                   {kPaneToggleHex, kTextFormHex},
                   {kPaneToggleNameOrder, kPaneNameOrder}};
    for (const Case& c : toggles) {
        const uint8_t before = pane->displayFlags;
        EXPECT_TRUE(pane->HandleCommand(c.message, 0, 0));
        EXPECT_EQ(pane->displayFlags, uint8_t(before ^ c.flag)) << c.message;
        pane->HandleCommand(c.message, 0, 0);
        EXPECT_EQ(pane->displayFlags, before) << c.message;
    }

    // -6 deletes the selected row; 12 every row, in a watch list only.
    ASSERT_TRUE(SelectPaneRow(pane, row));
    EXPECT_TRUE(pane->HandleCommand(kPaneDeleteSelected, 0, 0));
    EXPECT_EQ(Children(-1).size(), 1u);
    pane->displayFlags &= uint8_t(~kPaneWatchList);
    pane->HandleCommand(kPaneDeleteAllRows, 0, 0);
    EXPECT_EQ(Children(-1).size(), 1u);
    pane->displayFlags |= kPaneWatchList;
    pane->HandleCommand(kPaneDeleteAllRows, 0, 0);
    EXPECT_TRUE(Children(-1).empty());
}

TEST_F(ExplorerTest, StoredRowsReadBackInEitherByteOrderAndADamagedStreamStopsAtTheDamage) {
    pane->displayFlags |= kPaneWatchList;
    SetVar("vA", Real(2));
    SetVar("vList", RealArray(3));
    const uint8_t a[] = "vA", list[] = "vList", sum[] = "vA+1";
    AddExplorerExpression(pane, a, 2);
    const int32_t open = AddExplorerExpression(pane, list, 5);
    AddExplorerExpression(pane, sum, 4);
    Expand(open);
    ASSERT_EQ(Children(open).size(), 5u);

    auto shown = [&](ExplorerListPane* p) {
        std::vector<std::string> out;
        for (int32_t row = ListObjectGetRelatedItem(p->listObject, -1, kRelFirstChild); row != -1;
             row = ListObjectGetRelatedItem(p->listObject, row, kRelNextSibling)) {
            uint8_t text[256] = {0};
            ListItemData data{};
            data.textLength = 255;
            data.text = text;
            EXPECT_TRUE(ListObjectGetItemData(p->listObject, row, &data));
            out.push_back(std::string(reinterpret_cast<char*>(text), data.textLength) +
                          ((data.itemFlags & kItemExpanded) ? "+" : ""));
        }
        return out;
    };
    const std::vector<std::string> expected = shown(pane);
    ASSERT_EQ(expected, (std::vector<std::string>{"vA", "vList+", "vA+1"}));

    // Written in this engine's order and, with the header's flag, the other.
    for (uint8_t swap : {0, 1}) {
        BufferByteStream out;
        const uint8_t header[] = {swap, 0, uint8_t(swap ? 0 : 5), uint8_t(swap ? 5 : 0)};
        ASSERT_EQ(out.WriteBytes(header, 4), 0);
        out.swap = swap;
        ASSERT_EQ(WriteExplorerRows(pane, &out, false), 0);
        Handle stored = 0;
        out.TakeBuffer(&stored);
        auto* copy = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
        Rect bounds{4, 4, 200, 300};
        ASSERT_GE(copy->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
        EXPECT_EQ(LoadExplorerRows(copy, stored), 0) << int(swap);
        EXPECT_EQ(shown(copy), expected) << int(swap);

        // Cut anywhere, the stream adds the rows before the damage only.
        const int32_t size = TbxGetHandleSize(stored);
        size_t lastCount = 0;
        for (int32_t cut = 4; cut < size; ++cut) {
            auto* damaged = new ExplorerListPane(kPaneWatchList);
            ASSERT_GE(damaged->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
            Handle part = TbxNewHandle(cut);
            std::memcpy(TbxDeref(part), TbxDeref(stored), size_t(cut));
            EXPECT_NE(LoadExplorerRows(damaged, part), 0) << cut;
            const size_t count = shown(damaged).size();
            EXPECT_LE(count, expected.size());
            EXPECT_GE(count, lastCount) << "a longer part never reads fewer rows";
            lastCount = count;
            TbxDisposeHandle(part);
            // The dialog deletes the pane with itself.
        }
        TbxDisposeHandle(stored);
    }

    // All rows, as the clipboard keeps them: the array's elements too.
    Handle all = StoreExplorerRows(pane, true);
    ASSERT_NE(all, Handle(0));
    auto* everything = new ExplorerListPane(kPaneWatchList);
    Rect bounds{4, 4, 200, 300};
    ASSERT_GE(everything->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
    EXPECT_EQ(LoadExplorerRows(everything, all), 0);
    EXPECT_EQ(shown(everything).size(), expected.size() + 5);
    TbxDisposeHandle(all);
}

TEST_F(ExplorerTest, CopyPutsTheRowsOnTheClipboardAndPasteTakesThemOrAText) {
    pane->displayFlags |= kPaneWatchList;
    SetVar("vA", Real(2));
    const uint8_t a[] = "vA";
    const int32_t row = AddExplorerExpression(pane, a, 2);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(pane->HandleCommand(kPaneCopy, 0, 0));
    EXPECT_TRUE(ScrapHasType(kWatchScrapType));
    EXPECT_EQ(ScrapDataLength(MakeFourCharCode("TEXT")), 2);
    EXPECT_TRUE(pane->HandleCommand(kPaneCut, 0, 0));
    EXPECT_TRUE(Children(-1).empty()) << "cut deletes the copied row";
    EXPECT_TRUE(pane->HandleCommand(kPanePaste, 0, 0));
    ASSERT_EQ(Children(-1).size(), 1u);
    EXPECT_EQ(Texts(Children(-1)[0]).first, "vA");

    // A text on the clipboard becomes an expression row.
    ClearScrap();
    const char text[] = "vA*10";
    PutScrapData(5, MakeFourCharCode("TEXT"), text);
    pane->HandleCommand(kPanePaste, 0, 0);
    ASSERT_EQ(Children(-1).size(), 2u);
    EXPECT_EQ(Texts(Children(-1)[1]).second, "20");
    ClearScrap();
}

TEST_F(ExplorerTest, RowsRefreshAfterTheIntervalAndCollapseWhenTheProcessEnded) {
    SetVar("vList", RealArray(3));
    const int32_t row = AddTop(Variable("vList"));
    Expand(row);
    pane->SetRefreshInterval(60);
    pane->Idle();
    const uint32_t first = pane->lastRefresh;
    EXPECT_EQ(first, TbxTickCount()) << "the first idle time refreshes at once";
    ClockAdvanceTicks(60);
    pane->Idle();
    EXPECT_EQ(pane->lastRefresh, first) << "not while only the interval passed";
    ClockAdvanceTicks(1);
    pane->Idle();
    EXPECT_EQ(pane->lastRefresh, first + 61);
    EXPECT_EQ(Children(row).size(), 5u);
    // A pane whose process has ended collapses everything.
    pane->processNumber = 99;
    pane->Idle();
    EXPECT_TRUE(Children(row).empty());
}

// The process list refuses what its Part refuses: a table of cases with
// the start-up process 3, the capturing process 4, the running process 5
// and the web server's process 6.
TEST(ExplorerProcessList, ActionsAreRefusedForTheProcessesTheyMustNotTouch) {
    MakeIdleTestProcesses(8);
    MakeTestProcessCurrent(5);
    const int16_t savedStartup = gMainLoop.userProcess, savedCapture = gScheduler.eventCaptureProcess;
    const int16_t savedServer = GetWebServerState().serverProcess;
    gMainLoop.userProcess = 3;
    gScheduler.eventCaptureProcess = 4;
    GetWebServerState().serverProcess = 6;
    Rect frame{40, 40, 240, 340};
    WindowPtr window =
        TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1P"), true, 0, InFrontOfAll(), true, 0);
    TbxSetPort(window);
    auto* dialog = new ItemDialog();
    dialog->OpenInWindow(window);
    auto* pane = new ExplorerListPane(kPaneProcessList);
    Rect bounds{4, 4, 196, 296};
    ASSERT_GE(pane->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
    struct Case {
        int32_t action;
        const char* allowed; // one character per process 1 to 9: y or n
    } cases[] = {
        {27, "nnnnnnyyn"}, // pause
        {28, "yynynyyyn"}, // resume
        {29, "yynynyyyn"}, // trace
        {30, "nynynyyyn"}, // hide
        {31, "yynynyyyn"}, // show
        {32, "yyyynyyyn"}, // bring to front
        {33, "nnnynnyyn"}, // abort
    };
    for (const Case& c : cases)
        for (int16_t process = 1; process <= 9; ++process)
            EXPECT_EQ(ExplorerProcessActionAllowed(pane, process, c.action), c.allowed[process - 1] == 'y')
                << "action " << c.action << ", process " << process;
    EXPECT_FALSE(ExplorerProcessActionAllowed(pane, 7, 26));
    EXPECT_FALSE(ExplorerProcessActionAllowed(pane, -1, 32)) << "no row, no process";

    // Its idle time adds one row per process, in order, and the selected
    // row names the process.
    EXPECT_EQ(ExplorerSelectedProcess(pane), -1);
    pane->Idle();
    std::vector<int16_t> shown;
    int32_t seventh = -1;
    for (int32_t row = ListObjectGetRelatedItem(pane->listObject, -1, kRelFirstChild); row != -1;
         row = ListObjectGetRelatedItem(pane->listObject, row, kRelNextSibling)) {
        ASSERT_TRUE(SelectPaneRow(pane, row));
        shown.push_back(ExplorerSelectedProcess(pane));
        if (shown.back() == 7) seventh = row;
    }
    EXPECT_EQ(shown, (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    pane->Idle();
    EXPECT_EQ(pane->processesShown, 8) << "each process once";
    ASSERT_TRUE(SelectPaneRow(pane, seventh));
    EXPECT_EQ(ExplorerSelectedProcess(pane), 7);
    delete dialog;
    TbxDisposeWindow(window);
    gMainLoop.userProcess = savedStartup;
    gScheduler.eventCaptureProcess = savedCapture;
    GetWebServerState().serverProcess = savedServer;
    ClearTestProcesses();
}

// Answers each pop-up menu with the scripted entry (a submenu with its
// own) and keeps what it showed.
class ExplorerMenuResponder final : public win32::DialogResponder {
public:
    std::string AnswerEngineDialog(win32::EngineDialog*) override { return ""; }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        seen = lines;
        return answer;
    }
    int32_t ChooseSubmenuItem(int32_t, const std::vector<std::string>&) override { return submenuAnswer; }
    int32_t answer = 0, submenuAnswer = 0;
    std::vector<std::string> seen;
};

TEST_F(ExplorerTest, ThePaneMenusSendTheirMessagesAndShiftSwitchesTimingOn) {
    const int16_t resources = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(resources, 0);
    ExplorerMenuResponder responder;
    win32::SetDialogResponder(&responder);
    SetVar("vList", RealArray(3));
    const int32_t row = AddTop(Variable("vList"));
    Point at{40, 40};

    // Another pane (menu 853): entry 4 shows types, entry 1 collapses.
    responder.answer = 4;
    pane->ContextClick(&at);
    EXPECT_EQ(responder.seen.size(), 8u);
    EXPECT_TRUE(pane->displayFlags & kShowTypes);
    Expand(row);
    responder.answer = 1;
    pane->ContextClick(&at);
    EXPECT_TRUE(Children(row).empty());
    EXPECT_EQ(ExplorerTimingOn, 0);

    // A watch list (menu 854): Shift held on entry 6 switches timing on
    // before collapsing; the submenu adds a command's name as a row.
    pane->displayFlags |= kPaneWatchList;
    Expand(row);
    EventQueueSetKey(win32::VK_SHIFT, true);
    responder.answer = 6;
    pane->ContextClick(&at);
    EventQueueSetKey(win32::VK_SHIFT, false);
    EXPECT_EQ(responder.seen.size(), 13u);
    EXPECT_EQ(ExplorerTimingOn, 1);
    EXPECT_TRUE(Children(row).empty());
    responder.answer = 2;
    responder.submenuAnswer = 7;
    pane->ContextClick(&at);
    ASSERT_EQ(Children(-1).size(), 2u);
    uint8_t name[256] = {0};
    GetIndexedString(name, GetTextTables().KeywordStringList, 7);
    EXPECT_EQ(Texts(Children(-1)[1]).first.substr(0, name[0]), std::string(reinterpret_cast<char*>(name + 1), name[0]));
    win32::SetDialogResponder(nullptr);
    TbxCloseResFile(resources);
}

TEST_F(ExplorerTest, RowsAreDraggedAsNodesAndTextsAndOnlyAWatchListTakesThem) {
    SetVar("vA", Real(2));
    const int32_t row = AddTop(Variable("vA"));
    auto* watch = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
    Rect bounds{300, 4, 470, 516};
    ASSERT_GE(watch->Init(dialog, &bounds, true, kEmpty, nullptr, -1), 0);
    ASSERT_TRUE(SelectPaneRow(pane, row));
    DragState state;
    Point at{10, 10};
    pane->PrepareDrag(&at, &state);
    EXPECT_TRUE(state.DropRegionAcceptsKind(kDragWatchNode));
    EXPECT_TRUE(state.DropRegionAcceptsKind(kDragText));
    EXPECT_EQ(pane->AcceptDrag(at, pane, 0, &state), kRejectDrop) << "only a watch list takes drops";
    EXPECT_EQ(watch->AcceptDrag(at, pane, 0, &state), kDragWatchNode);

    // The node, dropped twice, makes one row.
    for (int n = 0; n < 2; ++n) {
        void* data = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(pane->GetDragData(kDragWatchNode, &data, &length));
        EXPECT_EQ(watch->ReceiveDrop(pane, at, data, length, kDragWatchNode), 1);
        pane->DisposeDragData(kDragWatchNode, data);
    }
    std::vector<int32_t> rows;
    for (int32_t r = ListObjectGetRelatedItem(watch->listObject, -1, kRelFirstChild); r != -1;
         r = ListObjectGetRelatedItem(watch->listObject, r, kRelNextSibling))
        rows.push_back(r);
    ASSERT_EQ(rows.size(), 1u);
    // The text: the row's name, which a watch list makes an expression of.
    void* data = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(pane->GetDragData(kDragText, &data, &length));
    EXPECT_EQ(std::string(static_cast<char*>(data), size_t(length)), "vA");
    pane->DisposeDragData(kDragText, data);
    const char sum[] = "vA*3";
    EXPECT_EQ(watch->ReceiveDrop(pane, at, const_cast<char*>(sum), 4, kDragText), 1);
    EXPECT_EQ(pane->ReceiveDrop(watch, at, const_cast<char*>(sum), 4, kDragText), 0);
    EXPECT_EQ(ListObjectGetRelatedItem(watch->listObject, rows[0], kRelNextSibling) != -1, true);
}

// --- What a person sees ---

TEST_F(ExplorerTest, AnOutlineOfVariablesTablesSystemAndMemoryIsDrawn) {
    ExplorerTimingOn = 1;
    SetVar("vNumbers", RealArray(4));
    SetVar("vName", String("Ada"));
    const int32_t variables = AddTop(CreateExplorerNode(1, 2));
    Expand(variables);
    std::vector<int32_t> groups = Children(variables);
    ASSERT_EQ(groups.size(), 5u) << "four variable branches and the call state";
    Expand(groups[1]);
    for (int32_t line : Children(groups[1]))
        if (Texts(line).first == "vNumbers") Expand(line);
    const int32_t tables = AddTop(CreateExplorerNode(1, 7));
    Expand(tables);
    ExplorerBranchNode* memory = CreateMemoryBranch();
    const int32_t memoryLine = AddTop(memory);
    Expand(memoryLine);
    EXPECT_EQ(Children(memoryLine).size(), 10u) << "hits, blocks and eight categories with timing on";
    const int32_t system = AddTop(CreateExplorerNode(1, 12));
    EXPECT_EQ(Children(system).size(), 55u);
    Expand(system);
    pane->DrawContent();
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/explorer-outline.png"));
}

} // namespace
