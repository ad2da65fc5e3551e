// The variable family of the callback entry, asked through the entry from a
// language process that reads methods with the engine's own vocabulary.
#include "engine/core/Variables.h"
#include "engine/lang/tests/MethodTextFixture.h"
#include "engine/lang/interp/tests/TestCode.h"
#include "engine/forms/model/Forms.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/core/CallChain.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "engine/core/MethodTables.h"
#include "engine/db/Structure.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/web/WebContexts.h"
#include "platform/screen/TickClock.h"
#include "tests/plugin/TestPluginReport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Fixture for the tests below. A test builds a zeroed block with Block, fills in the fields its
// selector reads, passes it through Call and checks the result and the fields written back. Tests
// that touch process variables do so inside RunInTestProcess, because a variable table belongs to
// the process that is running.
class VariableSelectors : public MethodTextTest {
protected:
    // GetProcessVariableTable takes no process argument, so the table has to be reached from
    // inside process 1, where the tests made their variables. It is disposed of before
    // ResetVariableState and before the base fixture is taken down.
    void TearDown() override {
        RunInTestProcess(1, [] {
            Handle* table;
            int16_t* count;
            GetProcessVariableTable(&table, &count);
            DisposeVariableTable(table, count);
        });
        ResetVariableState();
        MethodTextTest::TearDown();
    }
    // Zeroing first means that a field a test doesn't set reaches the selector as 0 or null. The
    // text becomes a length byte and its characters without a terminator: "vCount" is stored as 6
    // and then six letters. The length has to fit one byte and the characters the text field.
    static EngineCallbackBlock Block(const char* text = "") {
        EngineCallbackBlock block;
        std::memset(&block, 0, sizeof block);
        block.text[0] = uint8_t(std::strlen(text));
        std::memcpy(block.text + 1, text, block.text[0]);
        return block;
    }
    // The answer is read from the block after the call, not returned by the entry. Other outputs
    // stay in the same block, so a block used for a second call still carries what the first one
    // left there.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block) {
        PluginCallback(selector, block);
        return block->result;
    }
    // The value starts zeroed, so the payload bytes past the first four are 0. Copying with memcpy
    // avoids any demand on the payload's alignment.
    static TypedValue Long(int32_t x) {
        TypedValue v{};
        v.type = kLongValue;
        std::memcpy(v.payload, &x, 4);
        return v;
    }
    // The type is not looked at: the first four payload bytes are read as they stand. Check the
    // type first where another one could come back.
    static int32_t LongOf(const TypedValue& v) {
        int32_t x;
        std::memcpy(&x, v.payload, 4);
        return x;
    }
    static std::string Alpha(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }
};

TEST_F(VariableSelectors, AssigningAMissingVariableCreatesItAndReadingGivesItBack) {
    RunInTestProcess(1, [] {
        TypedValue value = Long(42);
        EngineCallbackBlock block = Block("vCount");
        // The block carries only the address of the value, so the value must live until the call
        // returns. Selector 20 reads from that address and 19 writes to it.
        block.handle.SetPointer(&value);
        EXPECT_EQ(Call(20, &block), 0);
        TypedValue read{};
        block = Block("vCount");
        block.handle.SetPointer(&read);
        EXPECT_EQ(Call(19, &block), 0);
        EXPECT_EQ(read.type, kLongValue);
        EXPECT_EQ(LongOf(read), 42);
        // The interprocess variable of the same name is another one.
        block = Block("<>vCount");
        // The read value still holds the long 42 from the call before, so finding it undefined
        // afterwards shows that the call wrote to it.
        block.handle.SetPointer(&read);
        Call(19, &block);
        EXPECT_EQ(read.type, kUndefinedValue);
    });
}

TEST_F(VariableSelectors, ArraysDeclareRoutinesAndVariablePointersAreHandedOut) {
    RunInTestProcess(1, [] {
        TypedValue array{};
        array.type = kUndefinedValue;
        EngineCallbackBlock block = Block();
        // 438 takes the address of the value to turn into an array, the type of one element and
        // the number of elements. Here kLongValue and 4 give a kLongArray of size 4, which
        // DisposeValue then has to release.
        block.long1.SetPointer(&array);
        block.long2.Set(kLongValue);
        block.long3.Set(4);
        EXPECT_EQ(Call(438, &block), 0);
        EXPECT_EQ(array.type, kLongArray);
        EXPECT_EQ(ArraySize(&array), 4);
        DisposeValue(&array);

        // 401 fills a table of routine addresses supplied by the caller. The routine in slot 2
        // writes a number as a length-prefixed text, and the cast must match its real signature
        // because nothing checks it. Only a non-empty text is asked for, not its exact form.
        void* routines[6] = {};
        block = Block();
        block.long1.SetPointer(routines);
        EXPECT_EQ(Call(401, &block), 0);
        auto toText = reinterpret_cast<void (*)(int32_t, uint8_t*, int16_t)>(routines[2]);
        uint8_t text[256] = {0};
        toText(3600, text, 1);
        EXPECT_GT(text[0], 0);

        // A pointer to the interprocess variable "x".
        block = Block("<>x");
        EXPECT_EQ(Call(513, &block), 0);
        Handle h = block.handle.GetHandle();
        ASSERT_NE(h, 0u);
        PointerRecord pointer;
        std::memcpy(&pointer, TbxDeref(h), sizeof pointer);
        // The record names the variable by kind and scope, so the name inside is a bare "x": the
        // "<>" prefix has become scope 2. Element -1 goes with a pointer to the whole variable.
        EXPECT_EQ(pointer.kind, 1);
        EXPECT_EQ(pointer.scope, 2);
        EXPECT_EQ(Alpha(pointer.variable.name), "x");
        const int32_t element = pointer.variable.element;
        EXPECT_EQ(element, -1);
        TbxDisposeHandle(h);
        block = Block();
        // With a table number in the block the same selector no longer answers 0: table 99 gives
        // 4001.
        block.tableNumber = 99;
        EXPECT_EQ(Call(513, &block), 4001);
    });
}

TEST_F(VariableSelectors, ArraysSortTogetherByTheirKeyLines) {
    RunInTestProcess(1, [] {
        TypedValue numbers{}, texts{};
        numbers.type = texts.type = kUndefinedValue;
        NewLongArray(&numbers);
        NewTextArray(&texts);
        // The two arrays are filled in step, so that row 1 is 3 and "c", row 2 is 1 and "a", row 3
        // is 2 and "b". Only a sort that moves both together keeps these pairs.
        for (auto [n, t] : std::vector<std::pair<int32_t, const char*>>{{3, "\1c"}, {1, "\1a"}, {2, "\1b"}}) {
            AppendNumberElement(&numbers, n);
            AppendTextElement(&texts, reinterpret_cast<const uint8_t*>(t));
        }
        // The length is an octal escape on purpose: \5 ends before the "a" of the name, while a
        // hex escape would take that letter as another digit.
        StoreVariable(reinterpret_cast<const uint8_t*>("\5aNums"), &numbers);
        StoreVariable(reinterpret_cast<const uint8_t*>("\6aTexts"), &texts);
        // The lines follow the block in memory, so a plain EngineCallbackBlock has no room for
        // three. The bytes are sized for the line count, zeroed, and aligned by hand because a
        // byte array alone promises no alignment.
        alignas(8) uint8_t bytes[EngineBlockSizeForLines(3)] = {};
        auto* block = reinterpret_cast<EngineCallbackBlock*>(bytes);
        block->lineCount = 3;
        // Writes one 50-byte line: the kind as a word at offset 2, the order at 6, the name's
        // length at 8 and its characters from 9. That leaves 41 bytes for a name before it would
        // run into the next line.
        auto line = [&](int i, int16_t kind, uint8_t order, const char* name) {
            uint8_t* raw = block->lines + 50 * i;
            std::memcpy(raw + 2, &kind, 2);
            raw[6] = order;
            raw[8] = uint8_t(std::strlen(name));
            std::memcpy(raw + 9, name, raw[8]);
        };
        // aNums is the key, aTexts follows it, and the line of kind -1 names the array that takes
        // the old row numbers. Sorting 3, 1, 2 downwards gives 3, 2, 1, the texts become c, b, a,
        // and aOrder becomes 1, 3, 2. aOrder was not stored beforehand; the call makes it.
        line(0, 1, kSortDescending, "aNums");
        line(1, 1, 0, "aTexts");
        line(2, -1, 0, "aOrder");
        EXPECT_EQ(Call(518, block), 0);
        TypedValue value{};
        FetchVariable(reinterpret_cast<const uint8_t*>("\5aNums"), &value);
        EXPECT_EQ(GetNumberElementAsLong(&value, 1), 3);
        EXPECT_EQ(GetNumberElementAsLong(&value, 3), 1);
        FetchVariable(reinterpret_cast<const uint8_t*>("\6aTexts"), &value);
        uint8_t text[256];
        GetTextElementAsPString(&value, 3, text, 255);
        EXPECT_EQ(Alpha(text), "a");
        FetchVariable(reinterpret_cast<const uint8_t*>("\6aOrder"), &value);
        EXPECT_EQ(GetNumberElementAsLong(&value, 1), 1) << "the index array follows";
        EXPECT_EQ(GetNumberElementAsLong(&value, 3), 2);
        // A key that is not an array stops the request.
        TypedValue plain = Long(4);
        StoreVariable(reinterpret_cast<const uint8_t*>("\6aPlain"), &plain);
        // Only the first line is rewritten. The other two still name proper arrays, so the 52
        // comes from the key.
        line(0, 1, 3, "aPlain");
        EXPECT_EQ(Call(518, block), 52);
    });
}

TEST_F(VariableSelectors, EnsuringByAnInterprocessNameWorksOnTheInterprocessVariable) {
    RunInTestProcess(1, [] {
        TypedValue read{};
        EngineCallbackBlock block = Block("<>x");
        // 514 takes the type to create in long1 and writes the variable's value to the address in
        // the handle field. The first call finds no "<>x" and makes a long.
        block.long1.Set(kLongValue);
        block.handle.SetPointer(&read);
        EXPECT_EQ(Call(514, &block), 0);
        EXPECT_EQ(read.type, kLongValue);
        TypedValue seven = Long(7);
        StoreInterprocessVariable(reinterpret_cast<const uint8_t*>("\x01x"), &seven);
        block = Block("<>x");
        // A real is asked for although the variable is now a long. Had it been converted, the
        // first four payload bytes would hold part of the real 7.0 and would not read as 7.
        block.long1.Set(kRealValue);
        block.handle.SetPointer(&read);
        EXPECT_EQ(Call(514, &block), 0);
        EXPECT_EQ(LongOf(read), 7) << "an existing variable keeps its type and value";
        block = Block("x");
        block.handle.SetPointer(&read);
        // The read value still holds the long 7 here, so an undefined type can only have come from
        // this call.
        Call(19, &block);
        EXPECT_EQ(read.type, kUndefinedValue) << "no process variable was made";
    });
}

TEST_F(VariableSelectors, DateFormatFourIsShownAsSeven) {
    EngineCallbackBlock four = Block();
    four.long1.Set(kDateValue);
    four.long2.Set(4);
    four.dateValue[0] = 9;
    four.dateValue[1] = 3;
    four.dateValue[2] = 2007;
    // Copied before either call, so the two blocks differ only in the format number. The test
    // compares one output with the other and doesn't depend on how the date is laid out.
    EngineCallbackBlock seven = four;
    seven.long2.Set(7);
    EXPECT_EQ(Call(47, &four), 0);
    EXPECT_EQ(Call(47, &seven), 0);
    EXPECT_EQ(Alpha(four.alphaValue), Alpha(seven.alphaValue));
    // Two empty texts would also be equal, so the year has to be found in the output too.
    EXPECT_NE(Alpha(four.alphaValue).find("2007"), std::string::npos) << Alpha(four.alphaValue);

    EngineCallbackBlock number = Block();
    number.long1.Set(kLongValue);
    number.longValue.Set(-1234);
    Call(47, &number);
    EXPECT_EQ(Alpha(number.alphaValue), "-1234");
    // The text goes into a fresh block whose longValue is 0, so -1234 can only come from 61
    // reading the text that 47 wrote.
    EngineCallbackBlock back = Block();
    std::memcpy(back.alphaValue, number.alphaValue, sizeof back.alphaValue);
    back.long1.Set(kLongValue);
    Call(61, &back);
    EXPECT_EQ(back.longValue.Get(), -1234);
}

// 156 then 157: the same reals back, through 10-byte extended reals whose
// bytes are pinned (most significant first).
TEST_F(VariableSelectors, RealArraysRoundTripThroughExtendedReals) {
    // Each value tests something different. 1.5 has exponent 0x3FFF and a leading mantissa byte of
    // 0xC0, as the extended format stores the integer bit. -0.0 has nothing but its sign. The
    // largest double has exponent 1023 + 16383 = 0x43FE and 53 one bits followed by 11 zeros,
    // which gives the ending F8 00.
    const double reals[] = {1.5, -0.0, std::numeric_limits<double>::max()};
    const uint8_t extended[3][10] = {
        {0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0},
        {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0x00},
    };
    Handle array = TbxNewHandle(sizeof reals);
    std::memcpy(TbxDeref(array), reals, sizeof reals);
    EngineCallbackBlock block = Block();
    block.handle.SetHandle(array);
    ASSERT_EQ(Call(156, &block), 0);
    // The result replaces the source in the block's handle field, but it is a new handle and the
    // source stays with the test. That is why three handles are disposed of at the end.
    Handle converted = block.handle.GetHandle();
    ASSERT_NE(converted, array);
    ASSERT_EQ(TbxGetHandleSize(converted), 30);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(TbxDeref(converted) + 10 * i, extended[i], 10), 0) << i;
    // The block is used again as it stands: its handle field already holds the extended reals that
    // 157 is to convert.
    ASSERT_EQ(Call(157, &block), 0);
    Handle back = block.handle.GetHandle();
    ASSERT_EQ(TbxGetHandleSize(back), int32_t(sizeof reals));
    // Compared as bytes because -0.0 equals 0.0 as a number, and a lost sign would go unnoticed.
    EXPECT_EQ(std::memcmp(TbxDeref(back), reals, sizeof reals), 0);
    for (Handle h : {array, converted, back}) TbxDisposeHandle(h);
}

TEST_F(VariableSelectors, MissingMethodsAnswerOne) {
    for (int16_t selector : {389, 391, 404}) {
        EngineCallbackBlock block = Block("NoSuchMethod");
        block.lineCount = 2;
        block.long1.Set(77);
        EXPECT_EQ(Call(selector, &block), 1) << selector;
    }
    EngineCallbackBlock block = Block("NoSuchMethod");
    // 117 is judged by long1, where 0 means that no method has the name, and not by the result
    // field.
    Call(117, &block);
    EXPECT_EQ(block.long1.Get(), 0);
}

// The code the companion loader hands out for method resource 500.
void DoublingMethod(int16_t id, Handle* list, int16_t* count) {
    *list = 0;
    *count = 0;
    // $1*2 shows that the parameter and the result get through. The count in vCalled shows where
    // the method ran, since a process variable changes only in the process that runs the line.
    // Other ids get an empty list.
    if (id == 500) *list = Lines({"$0:=$1*2", "vCalled:=vCalled+1"}, count);
}

// The structure's one project method, "Double" (number 1), whose code is
// DoublingMethod's; the method directory to dispose of afterwards.
Handle InstallDoublingMethod() {
    MethodTableEntry entry{};
    // Seven bytes: the length 6 and the six letters. The entry was zeroed, so the rest of the name
    // field is 0.
    std::memcpy(entry.name, "\6Double", 7);
    entry.resourceId = 500;
    Handle directory = TbxNewHandle(int32_t(sizeof entry));
    std::memcpy(TbxDeref(directory), &entry, sizeof entry);
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 1;
    SetCompanionResourceHook(&DoublingMethod);
    return directory;
}

// The structure lets go of the directory before the handle is disposed of, so gStructure at no
// time points to a disposed handle.
void RemoveDoublingMethod(Handle directory) {
    SetCompanionResourceHook(nullptr);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    TbxDisposeHandle(directory);
}

// A real or long value as a number (0 for other types).
double NumberOf(const TypedValue& v) {
    // Both types have to be read: the tests seed vCalled with a long, while arithmetic in a method
    // can give a real, as 2+3 does in the formula test.
    if (v.type == kRealValue) {
        double n;
        std::memcpy(&n, v.payload, 8);
        return n;
    }
    int32_t x = 0;
    if (v.type == kLongValue) std::memcpy(&x, v.payload, 4);
    return x;
}

// The running process's vCalled, as a number.
double CalledCount() {
    // Call this from inside the process in question; from elsewhere it reads another process's
    // variable. A variable that was never stored counts as 0.
    TypedValue called{};
    FetchVariable(reinterpret_cast<const uint8_t*>("\7vCalled"), &called);
    return NumberOf(called);
}

// 118 calls a project method by number with the plug-in's value records:
// record 0 takes the result; a missing method or a handle too small for the
// records it claims runs nothing.
TEST_F(VariableSelectors, AProjectMethodIsCalledWithThePluginsValues) {
    Handle directory = InstallDoublingMethod();
    RunInTestProcess(1, [] {
        // Room for two records: record 0 for the result and record 1 for the one parameter. The
        // parameter count in long2 leaves out the result, so a count of 1 needs both records.
        Handle records = TbxNewHandleClear(2 * int32_t(sizeof(TypedValue)));
        TbxDerefAs<TypedValue>(records)[1] = Long(21);
        TbxDerefAs<TypedValue>(records)[1].kind = 3; // a subkind the call clears
        TypedValue zero = Long(0);
        StoreVariable(reinterpret_cast<const uint8_t*>("\7vCalled"), &zero);
        // The called column is a running total, not a count for each case. It goes to 1 and 2 in
        // the two calls that run and stays at 2 through the three refused ones.
        struct Case {
            int32_t method, count;
            Handle handle;
            int16_t result;
            int32_t called;
        } cases[] = {
            {1, 1, records, 0, 1},
            {1, 0, Handle(0), 0, 2}, // no handle: no parameters
            {2, 1, records, -1, 2},
            {0, 1, records, -1, 2},
            {1, 2, records, -1, 2}, // three records claimed, two held
        };
        for (const Case& c : cases) {
            EngineCallbackBlock block = Block();
            block.long1.Set(c.method);
            block.long2.Set(c.count);
            block.handle.SetHandle(c.handle);
            EXPECT_EQ(Call(118, &block), c.result) << c.method << "/" << c.count;
            EXPECT_EQ(CalledCount(), c.called) << c.method << "/" << c.count;
        }
        // This 42 is from the first case. The later ones had no handle or were refused, and must
        // leave record 0 as it was.
        EXPECT_EQ(NumberOf(TbxDerefAs<TypedValue>(records)[0]), 42);
        DisposeValue(&TbxDerefAs<TypedValue>(records)[0]);
        TbxDisposeHandle(records);
    });
    RemoveDoublingMethod(directory);
}

// The process's variables go with it.
void DisposeOwnVariables() {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    DisposeVariableTable(table, count);
}

// 118 asked by a plug-in in a connection process: the browser's context runs
// the method while its form waits for a request, on the plug-in's own value
// records, and the connection waits until it is done; the marker 28527 or a
// connection without a context keeps the call in the caller; a context that
// ends, or whose form stops waiting, without ever taking the call gives -1
// and runs nothing. The context's own request values are its own again.
TEST_F(VariableSelectors, AMethodCalledInAConnectionRunsInItsWebContext) {
    void* library = dlopen(QZ_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto plugin = reinterpret_cast<PluginEntryPoint>(dlsym(library, "QuazPack"));
    ASSERT_NE(plugin, nullptr);
    intptr_t globals = 0, answer = 1;
    PluginInitBlock init{kEngineVersionWord, int32_t(sizeof init), 3, PluginCallback, 0};
    plugin(kPluginInitialise, &init, &globals, &answer);
    Handle directory = InstallDoublingMethod();

    // None starts no context process. Form runs the form's event loop until the browser goes.
    // NoForm only yields until it is told to end. FormClosing runs the loop too, but its
    // connection is closed as soon as a call has been handed over.
    enum class Context { None, Form, NoForm, FormClosing };
    // inContext and inConnection hold the vCalled count of each process, so together they show
    // where the method ran, if it did. doubled is what record 0 holds afterwards, 0 when nothing
    // wrote a result.
    struct Case {
        const char* what;
        Context context;
        int32_t marker;
        int16_t result;
        double inContext, inConnection, doubled;
    } cases[] = {
        {"handed to the context's form", Context::Form, 0, 0, 1, 0, 42},
        {"kept in the caller by the marker", Context::Form, kRunMethodInCaller, 0, 0, 1, 42},
        {"no context", Context::None, 0, 0, 0, 1, 42},
        {"the context ends without taking it", Context::NoForm, 0, -1, 0, 0, 0},
        {"the context's form stops waiting before it takes it", Context::FormClosing, 0, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle records = TbxNewHandleClear(2 * int32_t(sizeof(TypedValue)));
        TbxDerefAs<TypedValue>(records)[1] = Long(21);
        // With no context process nothing would ever set contextDone, so it starts true in that
        // case; otherwise the wait below could not finish.
        bool contextDone = c.context == Context::None, connectionDone = false, endContext = false, closed = false;
        double inContext = 0, inConnection = 0;
        int16_t context = 0;
        // 99 is none of the results the cases expect, so a result that is never written fails the
        // check.
        TestPluginMethodCall call{1, 1, uint32_t(records), c.marker, 99};
        const TypedValue zero = Long(0);
        if (c.context != Context::None) {
            context = LaunchTestProcess([&] {
                StoreVariable(reinterpret_cast<const uint8_t*>("\7vCalled"), &zero);
                WebRequestState& web = CurrentProcessRecord()->webRequest;
                web.IsWebProcess = 1;
                web.IsContextProcess = 1;
                web.WebTimeoutTicks = kWebTimeoutNever;
                const Handle own = TbxNewHandleClear(8);
                // A handle of its own and a count of 3 are planted here. A handed call brings the
                // caller's values into this process, and the checks after the loop show that both
                // fields were put back.
                web.PostedValues = own;
                web.PostedCount = 3;
                if (c.context != Context::NoForm) RunFormEventLoop();
                // Without a form, or once its form has stopped, the process stays alive until step
                // 50. In the closing case a caller that is answered sooner has learned it from the
                // form, not from the end of the process.
                if (c.context != Context::Form)
                    while (!endContext) YieldProcess();
                EXPECT_EQ(web.PostedValues, own) << "the caller's values are not the context's";
                EXPECT_EQ(web.PostedCount, 3);
                TbxDisposeHandle(own);
                web.PostedValues = 0;
                // The count has to be taken here: it can be read only inside this process, and the
                // next line disposes of its variables.
                inContext = CalledCount();
                DisposeOwnVariables();
                contextDone = true;
            }, "context");
        }
        LaunchTestProcess([&] {
            StoreVariable(reinterpret_cast<const uint8_t*>("\7vCalled"), &zero);
            WebRequestState& web = CurrentProcessRecord()->webRequest;
            web.IsWebProcess = 1;
            // -2 marks a connection that has no context process.
            web.ContextProcess = context ? context : -2;
            intptr_t pluginAnswer = 1;
            void* blocks[] = {&call};
            // The plug-in makes the call itself, so the request takes the real route through the
            // callback entry. In the handed-over cases this line does not return until the context
            // has run the method or can no longer take it.
            plugin(kTestCallMethod, blocks, &globals, &pluginAnswer);
            inConnection = CalledCount();
            // The browser goes away: the context's form stops waiting.
            if (ProcessRecord* record = GetProcessRecord(context)) {
                // The flag is set before the wait word is written, so that the form finds the
                // connection closed when it wakes.
                record->webRequest.ConnectionClosed = 1;
                SetProcessWaitWordValue(context, 0, &record->webRequest.WaitWord);
            }
            DisposeOwnVariables();
            connectionDone = true;
        }, "connection");
        int steps = 0;
        EXPECT_TRUE(RunStepsUntil(
            [&] {
                // The clock moves one tick a step, so waits measured in ticks can run out while
                // the processes take turns.
                ClockAdvanceTicks(1);
                // A context without a form ends while the caller waits for it.
                if (++steps == 50) endContext = true;
                // The browser goes once the call is handed over, before the form takes it.
                ProcessRecord* record = context ? GetProcessRecord(context) : nullptr;
                if (c.context == Context::FormClosing && record && !closed &&
                    record->webRequest.RequestKind == kHandedMethodCall) {
                    record->webRequest.ConnectionClosed = 1;
                    closed = true;
                }
                // Both processes must be done before this pass ends, because their lambdas hold
                // references to its locals. The limit of 5000 steps turns a hang into a failure.
                return connectionDone && contextDone;
            },
            5000));
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(inContext, c.inContext);
        EXPECT_EQ(inConnection, c.inConnection);
        EXPECT_EQ(NumberOf(TbxDerefAs<TypedValue>(records)[0]), c.doubled);
        DisposeValue(&TbxDerefAs<TypedValue>(records)[0]);
        TbxDisposeHandle(records);
    }
    // The plug-in gets its shut-down message while its code is still loaded, so dlclose has to
    // come last. The hand-off state is reset so that later tests start without it.
    RemoveDoublingMethod(directory);
    ResetWebContextHandOffs();
    plugin(kPluginShutDown, nullptr, &globals, &answer);
    dlclose(library);
}

// The form number in long2 picks the layout on both sides. In 1 and 2 the source has a length
// byte, in 3 and 4 it ends with a zero; in 1 and 3 the output has a length byte, in 2 and 4 it
// ends with a zero.
TEST_F(VariableSelectors, StringsConvertInEachOfTheFourForms) {
    // "caf\xE9" in the Windows set; its Macintosh form has 0x8E.
    struct Case {
        int32_t forms;
        std::vector<uint8_t> in, out;
    } cases[] = {
        {1, {4, 'c', 'a', 'f', 0x8E}, {4, 'c', 'a', 'f', 0xE9}},
        {2, {4, 'c', 'a', 'f', 0x8E}, {'c', 'a', 'f', 0xE9, 0}},
        {3, {'c', 'a', 'f', 0x8E, 0}, {4, 'c', 'a', 'f', 0xE9}},
        {4, {'c', 'a', 'f', 0x8E, 0}, {'c', 'a', 'f', 0xE9, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[300];
        // Filled with 0xEE so that a missing end byte shows: in forms 2 and 4 the byte after the
        // text must have been written as 0.
        std::memset(out, 0xEE, sizeof out);
        EngineCallbackBlock block = Block();
        block.long1.Set(2);
        block.long2.Set(c.forms);
        block.long3.SetPointer(c.in.data());
        block.long4.SetPointer(out);
        EXPECT_EQ(Call(424, &block), 0) << c.forms;
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.out.size()), c.out) << c.forms;
    }
    // To UTF-16 and back.
    uint8_t utf16[300];
    const uint8_t mac[] = {2, 'o', 'k'};
    EngineCallbackBlock block = Block();
    block.long1.Set(1);
    block.long2.Set(1);
    block.long3.SetPointer(mac);
    block.long4.SetPointer(utf16);
    EXPECT_EQ(Call(424, &block), 0);
    // The length becomes a 16-bit word too and counts characters, not bytes: 2, then "o" and "k"
    // at two bytes each, six bytes in all.
    EXPECT_EQ(std::vector<uint8_t>(utf16, utf16 + 6), (std::vector<uint8_t>{2, 0, 'o', 0, 'k', 0}));
    uint8_t again[300];
    // Conversion 0 is the way back. long2 is still 1 from the call before, so both sides keep
    // their length in front.
    block.long1.Set(0);
    block.long3.SetPointer(utf16);
    block.long4.SetPointer(again);
    EXPECT_EQ(Call(424, &block), 0);
    EXPECT_EQ(std::memcmp(again, mac, 3), 0);
    // No destination: refused.
    block.long4.SetPointer(nullptr);
    EXPECT_EQ(Call(424, &block), -1);
}

TEST_F(VariableSelectors, FormulasRunAndTokenListsRoundTrip) {
    RunInTestProcess(1, [] {
        // The handle holds just the characters. Its size is the length of the text, so there is
        // neither a length byte nor a terminator.
        auto textHandle = [](const char* s) {
            Handle h = TbxNewHandle(int32_t(std::strlen(s)));
            std::memcpy(TbxDeref(h), s, std::strlen(s));
            return h;
        };
        Handle text = textHandle("vSum:=2+3");
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(text);
        EXPECT_EQ(Call(30, &block), 0);
        TbxDisposeHandle(text);
        TypedValue read{};
        block = Block("vSum");
        block.handle.SetPointer(&read);
        Call(19, &block);
        // The sum is a real although both numbers in the formula are whole.
        EXPECT_EQ(read.type, kRealValue);

        text = textHandle("vSum*2");
        block = Block();
        block.handle.SetHandle(text);
        EXPECT_EQ(Call(82, &block), 0);
        TbxDisposeHandle(text);
        Handle list = block.long1.GetHandle();
        ASSERT_TRUE(list);
        uint32_t mark;
        std::memcpy(&mark, TbxDeref(list), 4);
        EXPECT_EQ(mark, 0x544F4B4Eu);

        TypedValue value{};
        block = Block();
        block.handle.SetHandle(list);
        // The fields change roles between these selectors: 82 takes the text in handle and gives
        // the list in long1, 84 takes the list in handle and the address for the value in long1,
        // and 116 takes the list in long1 and gives the text in handle. vSum is 5 here, so the
        // value is 10.
        block.long1.SetPointer(&value);
        EXPECT_EQ(Call(84, &block), 0);
        double x;
        std::memcpy(&x, value.payload, 8);
        EXPECT_EQ(x, 10);

        block = Block();
        block.long1.SetHandle(list);
        EXPECT_EQ(Call(116, &block), 0);
        Handle shown = block.handle.GetHandle();
        ASSERT_TRUE(shown);
        EXPECT_EQ(std::string(TbxDeref(shown), TbxDeref(shown) + TbxGetHandleSize(shown)), "vSum*2");
        TbxDisposeHandle(shown);
        EXPECT_EQ(CurrentCallChain() ? CurrentCallChain()->Count() : 0, 0) << "every plug-in call was popped";

        // A list with a token of no known kind is refused and nothing runs.
        Handle bad = TbxNewHandle(TbxGetHandleSize(list));
        std::memcpy(TbxDeref(bad), TbxDeref(list), size_t(TbxGetHandleSize(list)));
        // Byte 48 holds a token's kind in this list. The rest of the copy is unchanged, so the
        // refusal comes from this byte alone.
        TbxDeref(bad)[32 + 16] = 200;
        block = Block();
        block.handle.SetHandle(bad);
        block.long1.SetPointer(&value);
        EXPECT_EQ(Call(84, &block), -50);
        TbxDisposeHandle(bad);
        TbxDisposeHandle(list);
    });
}

// With `long2` 0 the text is a handle: in place between the Macintosh set
// and UTF-16, out to a buffer in the Windows set, in from one, copied out
// and copied in.
TEST_F(VariableSelectors, StringsConvertInTheirHandleForms) {
    auto bytesOf = [](Handle h) { return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)); };
    const std::vector<uint8_t> mac = {'c', 'a', 'f', 0x8E};
    Handle h = TbxNewHandle(4);
    std::memcpy(TbxDeref(h), mac.data(), 4);
    EngineCallbackBlock block = Block();
    block.handle.SetHandle(h);
    // In place means that the handle itself is resized: four characters become eight bytes, and
    // 0x8E becomes the unit E9 00. The same handle then goes back to four bytes.
    block.long1.Set(1);
    EXPECT_EQ(Call(424, &block), 0);
    EXPECT_EQ(bytesOf(h), (std::vector<uint8_t>{'c', 0, 'a', 0, 'f', 0, 0xE9, 0})) << "to UTF-16 in place";
    block.long1.Set(0);
    EXPECT_EQ(Call(424, &block), 0);
    EXPECT_EQ(bytesOf(h), mac) << "and back";

    uint8_t buffer[16] = {};
    block = Block();
    block.handle.SetHandle(h);
    block.long1.Set(2);
    block.long3.SetPointer(buffer);
    EXPECT_EQ(Call(424, &block), 0);
    // A text in the buffer has no length byte or terminator, so long4 is the only way the caller
    // learns how long it is.
    EXPECT_EQ(block.long4.Get(), 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(bytesOf(h), mac) << "the handle is left as it was";

    // A new handle from the Windows text, then copied out again.
    block = Block();
    block.long1.Set(3);
    block.long3.SetPointer(buffer);
    // On the way in long4 is an input and gives the length of the text in the buffer.
    block.long4 = 4;
    EXPECT_EQ(Call(424, &block), 0);
    Handle made = block.handle.GetHandle();
    ASSERT_NE(made, 0u);
    EXPECT_EQ(bytesOf(made), mac);
    uint8_t copy[16] = {};
    block = Block();
    block.handle.SetHandle(made);
    block.long1.Set(4);
    block.long3.SetPointer(copy);
    EXPECT_EQ(Call(424, &block), 0);
    EXPECT_EQ(block.long4.Get(), 4);
    EXPECT_EQ(std::memcmp(copy, mac.data(), 4), 0);
    block = Block();
    block.long1.Set(5);
    block.long3.SetPointer(copy);
    // One byte fewer than the buffer holds: the new handle must stop at "caf" and leave out 0x8E.
    block.long4 = 3;
    EXPECT_EQ(Call(424, &block), 0);
    Handle plain = block.handle.GetHandle();
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(bytesOf(plain), (std::vector<uint8_t>{'c', 'a', 'f'}));

    // Refused: no handle, a Windows text past 32000 bytes, no buffer, a conversion past 5.
    struct Refused {
        int32_t conversion;
        bool handle, buffer;
        int32_t length;
    } refused[] = {{0, false, true, 0}, {3, false, true, 32001}, {4, true, false, 0}, {6, true, true, 1}};
    // The buffer holds 16 bytes, so the length 32001 has to be refused before any text is read.
    for (const Refused& r : refused) {
        block = Block();
        if (r.handle) block.handle.SetHandle(h);
        if (r.buffer) block.long3.SetPointer(copy);
        block.long1.Set(r.conversion);
        block.long4 = r.length;
        EXPECT_EQ(Call(424, &block), -1) << r.conversion;
    }
    for (Handle x : {h, made, plain}) TbxDisposeHandle(x);
}

TEST_F(VariableSelectors, TokenListsShowInATextEditRecord) {
    RunInTestProcess(1, [] {
        GrafPtr saved;
        TbxGetPort(&saved);
        // The text record is made while this port is current, and the port is a local with a clip
        // region of its own. The old port is set again before the region is disposed of and the
        // local goes away.
        GrafPort port{};
        TbxSetPort(&port);
        port.clipRgn = TbxNewRgn();
        const char* formula = "vSum*2";
        Handle text = TbxNewHandle(int32_t(std::strlen(formula)));
        std::memcpy(TbxDeref(text), formula, std::strlen(formula));
        EngineCallbackBlock block = Block();
        block.handle.SetHandle(text);
        ASSERT_EQ(Call(82, &block), 0);
        TbxDisposeHandle(text);
        Handle list = block.long1.GetHandle();

        block = Block();
        block.long1.SetHandle(list);
        EXPECT_EQ(Call(185, &block), 0);
        Handle te = block.handle.GetHandle();
        ASSERT_NE(te, 0u);
        const TERec* record = TbxDerefAs<TERec>(te);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(record->hText)), size_t(record->teLength)), formula);
        TbxTEDispose(te);

        // A list that cannot be unpacked still gives a record: empty, over 5, 10, 50, 50.
        TbxDeref(list)[32 + 16] = 200;
        block = Block();
        block.long1.SetHandle(list);
        EXPECT_EQ(Call(185, &block), 0);
        te = block.handle.GetHandle();
        ASSERT_NE(te, 0u);
        record = TbxDerefAs<TERec>(te);
        EXPECT_EQ(record->teLength, 0);
        EXPECT_EQ(record->viewRect.top, 5);
        EXPECT_EQ(record->viewRect.left, 10);
        EXPECT_EQ(record->viewRect.bottom, 50);
        TbxTEDispose(te);
        TbxDisposeHandle(list);
        TbxSetPort(saved);
        TbxDisposeRgn(port.clipRgn);
    });
}

TEST_F(VariableSelectors, ProjectMethodsAreListedByNameAndNumber) {
    const char* names[] = {"First", "Second"};
    Handle directory = TbxNewHandleClear(2 * int32_t(sizeof(MethodTableEntry)));
    for (int i = 0; i < 2; ++i) {
        auto* entry = reinterpret_cast<MethodTableEntry*>(TbxDeref(directory)) + i;
        entry->name[0] = uint8_t(std::strlen(names[i]));
        std::memcpy(entry->name + 1, names[i], entry->name[0]);
        // The resource ids are 100 and 101 so that they can't be mistaken for the method numbers 1
        // and 2 that the call must give.
        entry->resourceId = int16_t(100 + i);
    }
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 2;
    EngineCallbackBlock block = Block();
    EXPECT_EQ(Call(442, &block), 0);
    ASSERT_EQ(block.long2.Get(), 2);
    Handle listed = block.handle.GetHandle();
    Handle numbers = block.long1.GetHandle();
    // The names start with a word holding the element size, 32, and an element 0 of that size, 34
    // bytes together. The two names follow at 32 bytes each, so "Second" begins at 34 + 32 = 66.
    // The numbers are laid out likewise as three words, with element 0 left at 0.
    ASSERT_EQ(TbxGetHandleSize(listed), 34 + 64);
    ASSERT_EQ(TbxGetHandleSize(numbers), 6);
    int16_t word;
    std::memcpy(&word, TbxDeref(listed), 2);
    EXPECT_EQ(word, 32);
    EXPECT_EQ(Alpha(reinterpret_cast<uint8_t*>(TbxDeref(listed)) + 34 + 32), "Second");
    int16_t numberWords[3];
    std::memcpy(numberWords, TbxDeref(numbers), 6);
    EXPECT_EQ(numberWords[0], 0);
    EXPECT_EQ(numberWords[1], 1);
    EXPECT_EQ(numberWords[2], 2);
    TbxDisposeHandle(listed);
    TbxDisposeHandle(numbers);
    // The structure drops the directory before the handle goes, as in RemoveDoublingMethod.
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    TbxDisposeHandle(directory);
}

} // namespace

TEST_F(VariableSelectors, MarkersAndCommandNamesComeFromTheEngineLists) {
    // Marker number and its length in characters (-1: refused).
    const std::pair<int32_t, int> cases[] = {{1, 1}, {2, 1}, {15, 2}, {39, 1}, {40, 2}, {46, 2}, {47, 1},
                                             {0, -1}, {48, -1}, {-3, -1}};
    // 1 and 47 are the ends of the accepted range; 0, 48 and -3 lie outside it. The block starts
    // with "old" so that a text left alone can be told from one written over.
    for (auto [number, length] : cases) {
        EngineCallbackBlock block = Block("old");
        block.long1.Set(number);
        const int16_t result = Call(505, &block);
        if (length < 0) {
            EXPECT_EQ(result, -1) << number;
            EXPECT_EQ(Alpha(block.text), "old") << "a refused marker leaves the text";
        } else {
            EXPECT_EQ(result, 0) << number;
            EXPECT_EQ(block.text[0], length) << number;
        }
    }
    for (auto [number, text] : {std::pair<int32_t, const char*>{2, "["}, {15, ":="}, {40, "^|"}, {47, ";"}}) {
        EngineCallbackBlock block = Block();
        block.long1.Set(number);
        Call(505, &block);
        EXPECT_EQ(Alpha(block.text), text) << number;
    }

    // 507 names the command 506 finds.
    EngineCallbackBlock find = Block("CurrentDate");
    // 506 takes a name in the text field and gives the number in long1; 507 takes the number in
    // shortValue and gives the name in alphaValue. Going both ways checks the pair without fixing
    // the command's number.
    Call(506, &find);
    ASSERT_GT(find.long1.Get(), 0);
    EngineCallbackBlock name = Block();
    name.shortValue = int16_t(find.long1.Get());
    EXPECT_EQ(Call(507, &name), 0);
    EXPECT_EQ(Alpha(name.alphaValue), "CurrentDate");
    // The block still holds "CurrentDate" from the call before, so the empty name must have been
    // written by this one.
    name.shortValue = 0;
    Call(507, &name);
    EXPECT_EQ(name.alphaValue[0], 0);
}
