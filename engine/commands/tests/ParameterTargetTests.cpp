// Arrays, pictures and BLOBs passed by reference, table and field
// designations, and the "DOCUMENT" variable.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

using namespace testvalues;

namespace {

// A picture value has the same layout as a BLOB value, so only the type is changed.
TypedValue Picture(const std::string& bytes) {
    TypedValue v = Blob(bytes);
    v.type = kPictureValue;
    return v;
}

// Makes a fresh handle with these bytes. The tests hand it to a set command, which either keeps it
// in the target or frees it when the target refuses it.
Handle NewData(const std::string& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

std::string DataOf(Handle h) {
    if (!h) return "<none>";
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

// Gives the handle inside the value, not a copy of its data: it still belongs to whatever holds
// the value, and tests can compare it for identity.
Handle BlockHandleOf(const TypedValue& v) {
    Handle h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(&v) + kValueBlockHandle, 4);
    return h;
}

// Reads the first four payload bytes: the element count of an array, or the data length of a
// picture, which is 2 for "P1".
int32_t CountOf(const TypedValue& v) {
    int32_t n;
    std::memcpy(&n, v.payload, 4);
    return n;
}

// Writes a length byte and the characters, and returns the buffer so that the call can stand as an
// argument. The buffer needs room for one byte more than the text.
uint8_t* PString(uint8_t* buffer, const std::string& s) {
    buffer[0] = uint8_t(s.size());
    std::memcpy(buffer + 1, s.data(), s.size());
    return buffer;
}

// Runs the parameter functions directly on a call made from the items a test has added, rather
// than through method text. WithCall supplies the process, the execution frame and a clean error
// state that they work in.
class ParameterTargets : public CommandHarness {
protected:
    // Marks a process variable as declared (its type fixed).
    void Declare(const std::string& name) {
        InProcess([&] {
            uint8_t designator[32] = {uint8_t(name.size())};
            std::memcpy(designator + 1, name.data(), name.size());
            Handle* table;
            int16_t* count;
            // The table belongs to the process, so the lookup runs inside it. The variable must
            // already exist, or the check on its record fails.
            GetProcessVariableTable(&table, &count);
            int16_t position = FindVariableInProcessTable(designator);
            Handle record = VariableRecordAt(*table, *count, position);
            ASSERT_NE(record, 0u);
            uint16_t flags;
            std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
            // The flag is added to the ones already there, which are written back unchanged.
            flags |= kFixedTypeFlag;
            std::memcpy(TbxDeref(record) + kVariableFlags, &flags, 2);
        });
    }
    // Runs fn over a call of the current items in the test process; gives
    // the error raised.
    int16_t WithCall(const std::function<void(CommandCall*)>& fn) {
        int16_t error = 0;
        InProcess([&] {
            // The error is cleared before and after, so a call reports only what it raised itself.
            // The frame is current only while fn runs.
            LastError = 0;
            CurrentExecutionFrame = &frame;
            CommandCall call = MakeCall();
            fn(&call);
            error = LastError;
            LastError = 0;
            CurrentExecutionFrame = nullptr;
        });
        return error;
    }
    std::vector<std::string> TextArray(const std::string& name) {
        TypedValue v = Variable(name);
        std::vector<std::string> out;
        InProcess([&] {
            // Element 0 is read too, so an array of size 3 gives four strings, the first of them
            // normally empty.
            for (int32_t i = 0; i <= ArraySize(&v); ++i) {
                uint8_t s[256];
                GetTextElementAsPString(&v, i, s, 255);
                out.emplace_back(reinterpret_cast<char*>(s + 1), s[0]);
            }
        });
        return out;
    }
};

TEST_F(ParameterTargets, TextArraysAreResizedFilledAndStoredBack) {
    SetVariable("list", Real(3));
    SetVariable("names", Undefined());
    InProcess([] {
        TypedValue v{};
        // Two elements of width 5: the alpha type makes a string array, whose width must outlive
        // the resize below.
        DeclareArray(&v, kAlphaValue, 2, true, 5);
        StoreVariable(reinterpret_cast<const uint8_t*>("\x05names"), &v);
    });
    AddVariable("list");
    AddVariable("names");
    AddValue(Long(1));
    int32_t sizes[3] = {};
    int16_t error = WithCall([&](CommandCall* call) {
        // Not yet an array; a value is no array at all.
        sizes[0] = GetArrayParameterSize(call, 1);
        sizes[2] = GetArrayParameterSize(call, 3);
        // The set, append and get calls that follow name no parameter: they work on the array of
        // the latest resize. One array must therefore be stored before the next is resized.
        ResizeTextArrayParameter(call, 1, 2);
        uint8_t s[256];
        SetTextArrayElement(1, PString(s, "one"));
        SetTextArrayElement(2, PString(s, ""));
        // Appending grows the array from 2 to 3, the size read back once it is stored.
        AppendTextArrayElement(PString(s, "three"));
        GetTextArrayElement(1, s);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 1), s[0]), "one");
        StoreTextArrayParameter(call, 1);
        sizes[1] = GetArrayParameterSize(call, 1);
        // A string array keeps its width: elements hold at most 5 characters.
        ResizeTextArrayParameter(call, 2, 1);
        // The cut applies to setting and appending alike: "abcdefgh" is kept as "abcde" and
        // "xyzxyzxyz" as "xyzxy".
        SetTextArrayElement(1, PString(s, "abcdefgh"));
        AppendTextArrayElement(PString(s, "xyzxyzxyz"));
        StoreTextArrayParameter(call, 2);
    });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sizes[0], -1);
    EXPECT_EQ(sizes[1], 3);
    EXPECT_EQ(sizes[2], -1);
    TypedValue list = Variable("list");
    EXPECT_EQ(list.type, kTextArray);
    EXPECT_EQ(TextArray("list"), (std::vector<std::string>{"", "one", "", "three"}));
    TypedValue names = Variable("names");
    EXPECT_EQ(names.type, kStringArray);
    EXPECT_EQ(TextArray("names"), (std::vector<std::string>{"", "abcde", "xyzxy"}));
}

TEST_F(ParameterTargets, TextArrayMemoryFailureKeepsTheVariableWhole) {
    SetVariable("list", Undefined());
    AddVariable("list");
    int16_t reported = 0;
    WithCall([&](CommandCall* call) {
        ResizeTextArrayParameter(call, 1, 1);
        // With 0 allocations allowed, the very next one fails, so the append can't get its memory.
        TbxFailAllocationsAfter(0);
        uint8_t s[256];
        AppendTextArrayElement(PString(s, "lost"));
        // Allocations work again before the store, so the error reported is the append's.
        TbxClearAllocationFailures();
        StoreTextArrayParameter(call, 1);
        reported = LastError;
    });
    EXPECT_NE(reported, 0);
    // What was built before the failure is the variable's: nothing is left
    // naming freed storage (the sanitizers and the teardown would see it).
    EXPECT_EQ(TextArray("list"), (std::vector<std::string>{"", ""}));
}

TEST_F(ParameterTargets, NumberArraysKeepTheirTypeOrBecomeReal) {
    // A date is no number array, so the resize has to pick a type, and it picks Real. The integer
    // array beside it keeps its own type.
    SetVariable("d", Date(1, 2, 2003));
    SetVariable("l", Undefined());
    InProcess([] {
        TypedValue v{};
        DeclareArray(&v, kIntegerValue, 0, true, 0);
        StoreVariable(reinterpret_cast<const uint8_t*>("\x01l"), &v);
    });
    AddVariable("d");
    AddVariable("l");
    WithCall([&](CommandCall* call) {
        for (int16_t n : {1, 2}) {
            TypedValue v{};
            EXPECT_FALSE(ResizeNumberArrayParameter(call, n, 2, &v));
            // 70000 fits a Real but not 16 bits: the integer array holds 70000 - 65536 = 4464,
            // which is what the cast in the check below gives.
            SetNumberArrayElement(&v, 1, 70000);
            SetNumberArrayElement(&v, 2, -3);
            // Outside the array: nothing written.
            SetNumberArrayElement(&v, 3, 9);
            SetNumberArrayElement(&v, -1, 9);
            StoreNumberArrayParameter(call, n, &v);
        }
    });
    TypedValue d = Variable("d"), l = Variable("l");
    EXPECT_EQ(d.type, kRealArray);
    EXPECT_EQ(CountOf(d), 2);
    EXPECT_DOUBLE_EQ(GetNumberElementAsReal(&d, 1), 70000);
    EXPECT_EQ(l.type, kIntegerArray);
    EXPECT_EQ(GetIntegerElement(&l, 1), int16_t(70000));
    EXPECT_EQ(GetIntegerElement(&l, 2), -3);
}

TEST_F(ParameterTargets, ResetsMakeEmptyArrays) {
    SetVariable("t", Text("x"));
    SetVariable("n", Text("y"));
    AddVariable("t");
    AddVariable("n");
    // Here the functions get the parameter itself rather than the call and a position, so the
    // indexes start at 0.
    WithCall([&](CommandCall* call) {
        TypedValue scratch{};
        ResetParameterToTextArray(call->parameters[0], &scratch);
        ResetParameterToNumberArray(call->parameters[1], &scratch);
    });
    TypedValue t = Variable("t"), n = Variable("n");
    EXPECT_EQ(t.type, kTextArray);
    EXPECT_EQ(CountOf(t), 0);
    // Either number type will do; what counts is that the text is gone and the array is empty.
    EXPECT_TRUE(n.type == kLongArray || n.type == kRealArray);
    EXPECT_EQ(CountOf(n), 0);
}

TEST_F(ParameterTargets, PicturesGoWhereTheyMayAndNowhereElse) {
    SetVariable("free", Text("was text"));
    SetVariable("typed", Text("declared"));
    Declare("typed");
    SetVariable("pic", Picture("old"));
    AddVariable("free");
    AddVariable("typed");
    AddVariable("pic");
    AddValue(Long(1));
    int16_t errors[4] = {};
    Handle read = 0;
    // Each attempt is a call of its own, so each error belongs to one target: an untyped variable,
    // a declared one, a picture and a plain value.
    errors[0] = WithCall([&](CommandCall* call) { SetPictureParameter(call, 1, NewData("P1")); });
    errors[1] = WithCall([&](CommandCall* call) { SetPictureParameter(call, 2, NewData("P2")); });
    errors[2] = WithCall([&](CommandCall* call) {
        SetPictureParameter(call, 3, NewData("P3"));
        TypedValue scratch{};
        // Reading gives the variable's own handle, not a copy, as the comparison with the
        // variable's handle below shows. It must not be disposed of here.
        read = GetPictureParameter(call, 3, &scratch);
        // Asking for a BLOB where a picture is held gives 0, even though both are stored alike.
        EXPECT_EQ(GetBlobParameter(call, 3, &scratch), 0u);
    });
    errors[3] = WithCall([&](CommandCall* call) { SetPictureParameter(call, 4, NewData("P4")); });
    // An untyped text variable becomes a picture; a declared one refuses it.
    EXPECT_EQ(errors[0], 0);
    TypedValue free = Variable("free");
    EXPECT_EQ(free.type, kPictureValue);
    EXPECT_EQ(DataOf(BlockHandleOf(free)), "P1");
    EXPECT_EQ(CountOf(free), 2);
    EXPECT_EQ(errors[1], 64);
    EXPECT_EQ(TextOf(Variable("typed")), "declared");
    EXPECT_EQ(errors[2], 0);
    EXPECT_EQ(DataOf(read), "P3");
    EXPECT_EQ(read, BlockHandleOf(Variable("pic")));
    // A value where a reference is needed.
    EXPECT_EQ(errors[3], 30);
}

TEST_F(ParameterTargets, PictureArrayElementsRunFromZeroToTheCount) {
    InProcess([] {
        TypedValue v{};
        DeclareArray(&v, kPictureValue, 2, true, 0);
        StoreVariable(reinterpret_cast<const uint8_t*>("\x04pics"), &v);
    });
    // The array has 2 elements, so 0 and 2 are the ends of the valid range, while 3 and -2 lie
    // just outside it and raise error 53.
    for (int32_t element : {0, 2, 3, -1 - 1}) AddVariable("pics", 1, element);
    int16_t errors[4] = {};
    for (int16_t n = 1; n <= 4; ++n)
        errors[n - 1] = WithCall([&](CommandCall* call) { SetPictureParameter(call, n, NewData("E" + std::to_string(n))); });
    EXPECT_EQ(errors[0], 0);
    EXPECT_EQ(errors[1], 0);
    EXPECT_EQ(errors[2], 53);
    EXPECT_EQ(errors[3], 53);
    std::string seen[2];
    WithCall([&](CommandCall* call) {
        TypedValue scratch{};
        seen[0] = DataOf(GetPictureParameter(call, 1, &scratch));
        seen[1] = DataOf(GetPictureParameter(call, 2, &scratch));
        // A picture array's element is no BLOB.
        EXPECT_EQ(GetBlobParameter(call, 2, &scratch), 0u);
        // Reading past the end gives no handle, where writing there raised an error.
        EXPECT_EQ(GetPictureParameter(call, 3, &scratch), 0u);
    });
    EXPECT_EQ(seen[0], "E1");
    EXPECT_EQ(seen[1], "E2");
    // A BLOB into a picture element is refused; the handle is freed.
    EXPECT_EQ(WithCall([&](CommandCall* call) { SetBlobParameter(call, 2, NewData("B")); }), 64);
}

TEST_F(ParameterTargets, MethodParametersHoldPicturesAndBindsReleaseNothing) {
    // Parameters 1 (a text) and 2 (a BLOB) of the running method.
    Handle block = TbxNewHandleClear(3 * int32_t(sizeof(TypedValue)));
    // Slot 0 of the block stays zeroed: parameter n lies at n times the size of a value, so two
    // parameters need three slots.
    TypedValue text = Text("param"), blob = Blob("B0");
    std::memcpy(TbxDeref(block) + sizeof(TypedValue), &text, sizeof text);
    std::memcpy(TbxDeref(block) + 2 * sizeof(TypedValue), &blob, sizeof blob);
    frame.parameterBlock = block;
    frame.parameterCount = 2;
    AddMethodParameter(1);
    // The negative number reaches parameter 2 as well: the BLOB read through it below is "B0".
    AddMethodParameter(-2);
    // The method has only 2 parameters, so this item refers to nothing.
    AddMethodParameter(5);
    Handle bound = NewData("B1");
    WithCall([&](CommandCall* call) {
        // The text parameter has no fixed type, so it turns into a picture, and the slot in the
        // block itself changes.
        SetPictureParameter(call, 1, NewData("P"));
        TypedValue scratch{};
        Handle old = GetBlobParameter(call, 2, &scratch);
        EXPECT_EQ(DataOf(old), "B0");
        // The command replaces the data itself, then binds the new handle.
        TbxDisposeHandle(old);
        TypedValue value{};
        // The bind must not free what the slot held: that handle has just been disposed of, and a
        // second release would hit freed storage.
        SetBlobParameterData(call, 2, bound, &value);
        // Beyond the method's parameters: nothing to read.
        EXPECT_EQ(GetPictureParameter(call, 3, &scratch), 0u);
    });
    // The slots are read from the block after the call, since the commands write there and not to
    // the local values copied in.
    TypedValue slot1, slot2;
    std::memcpy(&slot1, TbxDeref(block) + sizeof(TypedValue), sizeof slot1);
    std::memcpy(&slot2, TbxDeref(block) + 2 * sizeof(TypedValue), sizeof slot2);
    EXPECT_EQ(slot1.type, kPictureValue);
    EXPECT_EQ(DataOf(BlockHandleOf(slot1)), "P");
    EXPECT_EQ(slot2.type, kBlobValue);
    EXPECT_EQ(BlockHandleOf(slot2), bound);
    // The values own data of their own, so they are disposed of before the block that held them.
    DisposeValue(&slot1);
    DisposeValue(&slot2);
    TbxDisposeHandle(block);
    // The frame outlives the block, so it must not go on naming the freed handle.
    frame.parameterBlock = 0;
}

TEST_F(ParameterTargets, DesignationsByNumbersOrFieldPointer) {
    Handle record = TbxNewHandleClear(38);
    int16_t field = 4, table = 2;
    // A field pointer's record has the field number at offset 2 and the table number at offset 4;
    // here they name field 4 of table 2.
    std::memcpy(TbxDeref(record) + 2, &field, 2);
    std::memcpy(TbxDeref(record) + 4, &table, 2);
    TypedValue pointer{};
    pointer.type = kPointerValue;
    std::memcpy(pointer.payload, &record, 4);
    // Values to pass and what must come back. The form is 2 when a table and a field number are
    // given, and 1 when a single item stands for both.
    struct Case {
        std::vector<TypedValue> values;
        int16_t form, table, field;
    };
    // Numbers of different types can be mixed, and a Real is brought to a whole number: 5.4 gives
    // field 5. A text designates nothing, so table and field come back as 0.
    std::vector<Case> cases = {
        {{Real(3), Long(7)}, 2, 3, 7},
        {{Long(2), Real(5.4)}, 2, 2, 5},
        {{EightByte(6), Long(1)}, 2, 6, 1},
        {{pointer}, 1, 2, 4},
        {{Text("no")}, 1, 0, 0},
    };
    for (auto& c : cases) {
        ClearItems();
        for (auto& v : c.values) {
            TypedValue copy = v;
            if (copy.type == kPointerValue) {
                Handle h = record;
                // TbxHandToHand replaces h with a handle to a duplicate, so the item has a record
                // of its own and the original stays the test's to dispose of.
                TbxHandToHand(&h);
                std::memcpy(copy.payload, &h, 4);
            }
            AddValue(copy);
        }
        WithCall([&](CommandCall* call) {
            Handle definition = 0;
            // No case expects -9, so a result left unwritten would fail even where 0 is expected.
            int16_t f = -9, t = -9;
            EXPECT_EQ(GetFieldDesignationParameter(call, &definition, &f), c.form);
            EXPECT_EQ(f, c.field);
            GetTableDesignationParameter(call, &definition, &t);
            EXPECT_EQ(t, c.table);
        });
    }
    TbxDisposeHandle(record);
}

TEST_F(ParameterTargets, DocumentVariableKeepsAStringsWidth) {
    uint8_t path[256];
    PString(path, "/data/folder/report.QZD");
    InProcess([&] { SetDocumentVariable(path); });
    EXPECT_EQ(TextOf(Variable("DOCUMENT")), "/data/folder/report.QZD");
    TypedValue old = Variable("DOCUMENT");
    InProcess([&] { DisposeValue(&old); });
    // The variable is now a string of width 6, so storing the 23-character path keeps its type and
    // only the first six characters, "/data/".
    SetVariable("DOCUMENT", String("", 6));
    InProcess([&] { SetDocumentVariable(path); });
    TypedValue document = Variable("DOCUMENT");
    EXPECT_EQ(document.type, kStringValue);
    EXPECT_EQ(TextOf(document), "/data/");
}

} // namespace

namespace {

// People: 1 Name (alpha), 2 Photo (picture), 3 Scan (BLOB), with a new
// record current in process 1.
class FieldHandleTargets : public ::testing::Test {
protected:
    Handle people = 0, record = 0;
    ExecutionFrame frame{};
    void SetUp() override {
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Photo", kFieldPicture, 0, 0}, {"Scan", kFieldBlob, 0, 0}}}});
        people = GetTableDefinition(1);
        // The definition needs its field layout before a record buffer can be made from it.
        LayOutTestDefinition(people);
        MakeTestProcessesWithContexts(1);
        CurrentProcessRecord()->noYield = 1;
        NewRecordBuffer(people, &record, 1);
        TableContext* context = GetTableContext(1);
        // The context and the fixture share one buffer, so what a command writes to a field can be
        // read back through record.
        context->recordBuffer = record;
        context->recordNumber = -3;
        context->loaded = 1;
        frame.tableDefinition = people;
        frame.table = 1;
        LastError = 0;
    }
    void TearDown() override {
        FreeRecordBuffer(people, record);
        // The buffer was freed just above, so the context must let go of it before the contexts
        // are cleared.
        GetTableContext(1)->recordBuffer = 0;
        GetTableContext(1)->loaded = 0;
        ClearTestProcessesWithContexts();
        SetTestTables({});
        ResetErrorReporting();
        LastError = 0;
    }
    // A call whose one item is a reference to field n of the method's table.
    int16_t WithField(int16_t n, const std::function<void(CommandCall*)>& fn) {
        AssignmentTarget target{};
        target.kind = 3;
        target.owned = 1;
        target.fieldRef.field = n;
        // Table 0 leaves the table to the frame, which is why SetUp puts People in it.
        target.fieldRef.table = 0;
        void* items[1] = {&target};
        CommandCall call{};
        call.methodContext = &frame;
        call.parameters = items;
        call.parameterCount = 1;
        LastError = 0;
        CurrentExecutionFrame = &frame;
        fn(&call);
        CurrentExecutionFrame = nullptr;
        // The error is taken before it is cleared, so that one call's failure doesn't show in the
        // next.
        int16_t error = LastError;
        LastError = 0;
        return error;
    }
    Handle Held(int16_t field) {
        // Gives the handle the field holds, or 0 when it is empty. Tests compare it by identity to
        // see whether a command stored the very handle it was given.
        TypedValue v;
        GetFieldValue(people, record, field, &v);
        Handle h;
        std::memcpy(&h, reinterpret_cast<uint8_t*>(&v) + kValueTextHandle, 4);
        return h;
    }
};

TEST_F(FieldHandleTargets, FieldsTakeOnlyTheirOwnKind) {
    // The commands take these handles over; the variables stay only to check which one the field
    // holds and which was freed.
    Handle first = NewData("pic1"), second = NewData("pic2");
    EXPECT_EQ(WithField(2, [&](CommandCall* call) { SetPictureParameter(call, 1, first); }), 0);
    EXPECT_EQ(Held(2), first);
    // Replacing frees the previous picture; the scratch fields name the field.
    EXPECT_EQ(WithField(2, [&](CommandCall* call) {
                  SetPictureParameter(call, 1, second);
                  EXPECT_EQ(call->resolvedTable, people);
                  EXPECT_EQ(call->resolvedField, 2);
              }), 0);
    EXPECT_EQ(Held(2), second);
    // The replaced picture was freed by the command, so the caller must not dispose of it as well.
    EXPECT_FALSE(TbxIsValidHandle(first));
    // A picture into a BLOB field or an alpha field: freed, 64.
    Handle refused = NewData("pic3");
    EXPECT_EQ(WithField(3, [&](CommandCall* call) { SetPictureParameter(call, 1, refused); }), 64);
    // A refused handle is freed too: once handed to SetPictureParameter it is no longer the
    // caller's, whatever the outcome.
    EXPECT_FALSE(TbxIsValidHandle(refused));
    EXPECT_EQ(Held(3), 0u);
    Handle alpha = NewData("x");
    EXPECT_EQ(WithField(1, [&](CommandCall* call) { SetBlobParameter(call, 1, alpha); }), 64);
    // Reading gives the field's own handle, and only for the right kind.
    WithField(2, [&](CommandCall* call) {
        TypedValue scratch{};
        // The command sees the field's own storage, so changes made through this handle would
        // change the record.
        EXPECT_EQ(GetPictureParameter(call, 1, &scratch), second);
        EXPECT_EQ(GetBlobParameter(call, 1, &scratch), 0u);
    });
    // A bind puts a handle in without freeing the one the command took over.
    Handle scan = NewData("scan"), bound = NewData("scan2");
    WithField(3, [&](CommandCall* call) { SetBlobParameter(call, 1, scan); });
    WithField(3, [&](CommandCall* call) {
        TypedValue value{};
        // The field held scan until now. Binding puts bound in its place and leaves scan valid, so
        // scan is the test's again.
        SetBlobParameterData(call, 1, bound, &value);
        // Of the wrong kind: left alone, nothing freed, no error.
        SetPictureParameterData(call, 1, scan, &value);
    });
    EXPECT_EQ(Held(3), bound);
    EXPECT_TRUE(TbxIsValidHandle(scan));
    TbxDisposeHandle(scan);
}

} // namespace
