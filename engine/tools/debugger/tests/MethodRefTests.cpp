// Method references: their names, their equality, and their stored form in
// both byte orders.
#include "engine/tools/debugger/tests/DebuggerFixture.h"

#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/memory/BufferByteStream.h"

#include <memory>

namespace {

// Returns the display name as a std::string. GetDisplayName fills a Pascal string, a length byte
// followed by the characters, so 256 bytes hold the longest name of 255. The buffer starts zeroed,
// so a call that writes nothing reads as an empty name.
std::string Name(MethodRef& r, int16_t maximum = 255) {
    uint8_t out[256] = {0};
    r.GetDisplayName(out, maximum);
    return std::string(reinterpret_cast<char*>(out + 1), out[0]);
}

// Gives the stored bytes of a reference for comparison. The bytes are copied into the vector
// before the handle taken from the stream is disposed, so the result outlives both.
std::vector<uint8_t> Written(MethodRef* r, uint8_t swap) {
    BufferByteStream stream;
    stream.swap = swap;
    EXPECT_EQ(WriteMethodRef(stream, r), 0);
    Handle h = 0;
    stream.TakeBuffer(&h);
    std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

// The reverse of Written: puts the bytes in a handle of exactly their size and reads one reference
// from it. The swap must match the one used for writing. The caller owns whatever lands in out;
// left tells how many bytes the read did not consume.
int32_t ReadBack(const std::vector<uint8_t>& bytes, uint8_t swap, MethodRef** out, int32_t* left) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    BufferByteStream stream;
    stream.AttachBuffer(h);
    stream.swap = swap;
    int32_t status = ReadMethodRef(stream, out);
    *left = stream.BytesLeft();
    return status;
}

class MethodRefs : public DebuggerFixture {};

TEST_F(MethodRefs, NamesComeFromTheStructureAndIndexZeroIsNoMethod) {
    SetMethods({{"Tally", 40}, {"Print", 41}});
    // The flag says what the number is: false for a 1-based index into the list above, true for a
    // code id. Index 2 and id 41 therefore both mean "Print".
    ProjectMethodRef none(0, false), second(2, false), byId(41, true);
    EXPECT_EQ(Name(none), "??");
    EXPECT_EQ(none.value, 0);
    EXPECT_EQ(Name(second), "Print");
    EXPECT_EQ(second.value, 41);
    EXPECT_EQ(byId.nameFound, 0) << "found only when asked";
    EXPECT_EQ(Name(byId), "Print");
    // The maximum counts characters, not the length byte.
    EXPECT_EQ(Name(second, 3), "Pri") << "cut to the maximum";
    ProjectMethodRef gone(77, true);
    EXPECT_FALSE(gone.Resolve());
    EXPECT_EQ(Name(gone), "") << "an unresolved reference shows nothing";
    EXPECT_EQ(none.GetIconId(), 871);
}

TEST_F(MethodRefs, ObjectMethodsShowTheFormNameCutTo30AndFormMethodsKeep31) {
    // One character longer than an object method's form name may be, so the two limits give
    // different lengths below.
    const std::string longName(31, 'F');
    SetForms({{"Entry", 300, 50}, {longName, 301, 51}});
    Handle code = TbxNewHandle(4);
    owned.push_back(code);
    // Ties the code handle to form 301, the second entry. Both ForCode references below find their
    // form through this note.
    GetDebuggerState()->NoteFormLoaded(301, code);
    std::unique_ptr<MethodRefKind2> object(MethodRefKind2::ForCode(1, code, 0));
    std::unique_ptr<MethodRefKind3> form(MethodRefKind3::ForCode(1, code));
    ASSERT_TRUE(object->Resolve());
    ASSERT_TRUE(form->Resolve());
    EXPECT_EQ(object->formName[0], 30);
    EXPECT_EQ(form->formName[0], 31);
    EXPECT_EQ(form->value, 51) << "the form method's id";
    EXPECT_EQ(Name(*form), "[Invoices]::" + longName);
    EXPECT_EQ(object->GetIconId(), 869);
    EXPECT_EQ(form->GetIconId(), 870);
    // By index: the entry's own name; an index outside the list is "??".
    std::unique_ptr<MethodRefKind3> byIndex(MethodRefKind3::ForFormIndex(1, 1));
    EXPECT_EQ(Name(*byIndex), "[Invoices]::Entry");
    // The list holds two forms, so index 3 is the first one past its end.
    std::unique_ptr<MethodRefKind3> outside(MethodRefKind3::ForFormIndex(1, 3));
    EXPECT_EQ(Name(*outside), "[Invoices]::??");
    // A code handle the debugger never saw names no form.
    std::unique_ptr<MethodRefKind3> unknown(MethodRefKind3::ForCode(1, Handle(0x7777)));
    EXPECT_FALSE(unknown->Resolve());
}

TEST_F(MethodRefs, DifferentKindsNeverEqualAndKindOneEqualsByCodeId) {
    SetMethods({{"Tally", 40}});
    ProjectMethodRef a(1, false), b(40, true);
    // Six bytes: the length 5 and the five letters. Together with nameFound this gives b a name
    // that differs from the "Tally" of id 40.
    std::memcpy(b.name, "\5Other", 6);
    b.nameFound = 1;
    EXPECT_TRUE(a.Equals(b)) << "the same code id, whatever the names";
    MethodRefKind5 database(1);
    // The same number as a's code id, so only the kind can make the two differ.
    database.value = 40;
    // The first argument is the kind: one class serves both 4 and 7, so the class alone cannot
    // tell these two apart.
    TableMethodRef table(4, 1), trigger(7, 1);
    EXPECT_FALSE(a.Equals(database));
    EXPECT_FALSE(table.Equals(trigger)) << "the same table and value, another kind";
    EXPECT_TRUE(table.Equals(table));
}

TEST_F(MethodRefs, StoredFormsReadBackInEitherByteOrder) {
    SetMethods({{"Tally", 40}});
    SetForms({{"Entry", 300, 50}});
    Handle code = TbxNewHandle(4);
    owned.push_back(code);
    auto kind2 = std::unique_ptr<MethodRef>(MethodRefKind2::ForFormIndex(2, 0, 0));
    // Object name and form number are set by hand, so the stored form has more than a kind and a
    // value to carry.
    std::memcpy(static_cast<MethodRefKind2*>(kind2.get())->objectName, "\6vTotal", 7);
    static_cast<MethodRefKind2*>(kind2.get())->formNumber = 300;
    std::vector<std::unique_ptr<MethodRef>> references;
    references.emplace_back(new ProjectMethodRef(40, true));
    references.push_back(std::move(kind2));
    references.emplace_back(MethodRefKind3::ForFormIndex(1, 1));
    references.emplace_back(new TableMethodRef(4, 2));
    references.emplace_back(new MethodRefKind5(3));
    references.emplace_back(new TableMethodRef(7, 1));
    for (uint8_t swap : {0, 1}) {
        for (auto& reference : references) {
            SCOPED_TRACE(std::to_string(reference->kind) + (swap ? " swapped" : ""));
            std::vector<uint8_t> bytes = Written(reference.get(), swap);
            MethodRef* read = nullptr;
            int32_t left = -1;
            ASSERT_EQ(ReadBack(bytes, swap, &read, &left), 0);
            // The reference that was read belongs to the caller; this frees it on each pass, even
            // when a later check fails.
            std::unique_ptr<MethodRef> back(read);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(left, 0) << "every byte read";
            EXPECT_EQ(back->kind, reference->kind);
            EXPECT_EQ(back->value, reference->value);
            // Writing the copy again compares the whole stored form, including fields not checked
            // one by one, such as the object name.
            EXPECT_EQ(Written(back.get(), swap), bytes);
        }
    }
    // The leading word is the kind, in the stream's order.
    std::vector<uint8_t> swapped = Written(references[4].get(), 1);
    // Element 4 is the kind 5 reference. Its 16-bit kind is stored as 0, 5 when swapped, and would
    // be 5, 0 otherwise.
    EXPECT_EQ(swapped[0], 0);
    EXPECT_EQ(swapped[1], 5);
}

TEST_F(MethodRefs, PluginAndExplorerCodeStoreOnlyTheirKind) {
    for (int32_t kind : {6, 8}) {
        CallChainMethodRef reference(kind, Handle(0x44));
        std::vector<uint8_t> bytes = Written(&reference, 0);
        EXPECT_EQ(bytes, (std::vector<uint8_t>{uint8_t(kind), 0}));
        // A non-null start value that is never dereferenced: the null expected below can only come
        // from the read itself.
        MethodRef* read = reinterpret_cast<MethodRef*>(1);
        int32_t left = -1;
        EXPECT_EQ(ReadBack(bytes, 0, &read, &left), 0) << "no error";
        EXPECT_EQ(read, nullptr) << "no reference";
        EXPECT_EQ(reference.GetIconId(), 693);
    }
    MethodRef* read = nullptr;
    int32_t left = -1;
    EXPECT_EQ(ReadBack({9, 0}, 0, &read, &left), 0) << "a kind without a class is no reference";
    EXPECT_EQ(read, nullptr);
    // The kind word 1 is complete, but only a single byte follows it, too few for the rest of the
    // reference.
    EXPECT_NE(ReadBack({1, 0, 40}, 0, &read, &left), 0) << "a cut reference is the stream's error";
    EXPECT_EQ(read, nullptr);
}

} // namespace
