// Method references: small persistent objects that name one method of the
// structure for the call chain, the breakpoints and the debugger's lists.
//
// Kinds: 1 a project method, 2 the object method of a form object, 3 the
// form method of a table's form, 4 the table's method run for a form event,
// 5 a database method, 6 code run for a plug-in, 7 the table's method run as
// a trigger, 8 an expression the runtime explorer evaluates.
//
// A reference names its method by value (the id of the method's 'CCQZ' code
// resource, 0 until found); names are never stored: Resolve finds them again
// in the current structure. Tables are kept as table numbers (the definition
// is looked up when needed, so a reference never holds a stale handle).
//
// Stored form (WriteMethodRef / ReadMethodRef; 16-bit words in the stream's
// order): the kind, then the base fields value and kind again, then per kind:
// 2 the table (as WriteFieldReference writes it with field 0), the form
// number and the object name (16-bit length and characters, read back cut to
// 63); 3 the table and the form number; 4 and 7 the table; 5 the database
// method's number. Kinds 6 and 8 store nothing after the leading kind.
#pragma once

#include "engine/util/memory/PersistentObject.h"
#include "platform/toolbox/MacTypes.h"

class ByteStream;

constexpr int32_t kDefaultMethodIcon = 871;

class MethodRef : public PersistentObject {
public:
    explicit MethodRef(int32_t kind = 0, int16_t value = 0) : kind(kind), value(value) {}
    ~MethodRef() override = default;

    // Value then kind (16-bit each); kinds add their fields. 0 or the
    // stream's error.
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    // The small icon shown beside the name: 871 by default, 869 kind 2, 870
    // kind 3, 693 kinds 6 and 8.
    virtual int32_t GetIconId();
    // The name shown, at most `maximum` characters; empty while the reference
    // does not resolve, item 1 of 'STR#' 444 when its code is in an unloaded
    // module.
    virtual void GetDisplayName(uint8_t* out, int16_t maximum);
    // Brings the reference up to date with the current structure; true when
    // it is usable.
    virtual bool Resolve();
    // A new reference of the same kind with the same fields (not the code
    // time stamp); null when it cannot be made.
    virtual MethodRef* Clone() = 0;
    // Both resolved, then the same kind and value.
    virtual bool Equals(MethodRef& other);

    int32_t kind;
    int16_t value;
    // The 'CCQZ' resource's time stamp, read when the call chain's entry is
    // first read (0 until then).
    int32_t codeTimeStamp = 0;

protected:
    // The common start of the display names of kinds 1 to 4 and 7: false
    // when the name stays empty (not resolved) or was set to the unloaded-
    // module text.
    bool BeginDisplayName(uint8_t* out, int16_t maximum);
    virtual void GetOwnDisplayName(uint8_t* out, int16_t maximum) = 0;
};

// Kind 1: a project method; the name is that of the method-table entry whose
// code id is the value.
class ProjectMethodRef : public MethodRef {
public:
    // asId: index is the code id and the name is found later. Otherwise an
    // index below 1 is no method ("??"), and any other the method table's
    // entry of that index.
    ProjectMethodRef(int16_t index, bool asId);
    // Names another method, as the constructor does.
    void Reset(int16_t index, bool asId);
    bool Resolve() override;
    MethodRef* Clone() override;
    int32_t WriteData(ByteStream& stream) override;

    uint8_t name[32] = {0};
    uint8_t nameFound = 0;

protected:
    void GetOwnDisplayName(uint8_t* out, int16_t maximum) override;

private:
    // Every method call makes one of these, so the method table is read when
    // the reference is first read (Resolve, Clone, WriteData), not at the
    // call: the index of the entry still to read (0 none). A value the call's
    // frame set meanwhile stays.
    int16_t pendingIndex_ = 0;
    void Settle();
};

// Kind 2: the object method of a form object: the table, the form (number and
// name) and the name of the field or variable the object shows.
class MethodRefKind2 : public MethodRef {
public:
    MethodRefKind2() : MethodRef(2) {}
    // By the form's index in the table's form list (0: none, "??").
    static MethodRefKind2* ForFormIndex(int16_t table, int16_t formIndex, Handle formObject);
    // By the code handle of a loaded form (its number as the debugger noted it).
    static MethodRefKind2* ForCode(int16_t table, Handle code, Handle formObject);
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    bool Resolve() override;
    MethodRef* Clone() override;

    int16_t table = 0;
    int16_t formNumber = 0;
    uint8_t formName[32] = {0};
    uint8_t objectName[64] = {0};
    uint8_t namesFound = 0;

protected:
    void GetOwnDisplayName(uint8_t* out, int16_t maximum) override;
};

// Kind 3: the form method of a table's form.
class MethodRefKind3 : public MethodRef {
public:
    MethodRefKind3() : MethodRef(3) {}
    static MethodRefKind3* ForFormIndex(int16_t table, int16_t formIndex);
    static MethodRefKind3* ForCode(int16_t table, Handle code);
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    bool Resolve() override;
    MethodRef* Clone() override;

    int16_t formNumber = 0;
    uint8_t formName[32] = {0};
    int16_t table = 0;
    uint8_t namesFound = 0;

protected:
    void GetOwnDisplayName(uint8_t* out, int16_t maximum) override;
};

// Kinds 4 (a table's method run for a form event) and 7 (the same method run
// as a trigger): the table; the value is the table's method id.
class TableMethodRef : public MethodRef {
public:
    TableMethodRef(int32_t kind, int16_t table);
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    bool Resolve() override;
    MethodRef* Clone() override;

    int16_t table;

protected:
    void GetOwnDisplayName(uint8_t* out, int16_t maximum) override;
};
using MethodRefKind4 = TableMethodRef;
using MethodRefKind7 = TableMethodRef;

// Kind 5: a database method, by its number 1 to 8 ('DBPR' 0's slots).
class MethodRefKind5 : public MethodRef {
public:
    explicit MethodRefKind5(int16_t number) : MethodRef(5), number(number) {}
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    bool Resolve() override;
    MethodRef* Clone() override;

    int16_t number;

protected:
    void GetOwnDisplayName(uint8_t*, int16_t) override {}
};

// Kinds 6 (code a plug-in runs) and 8 (an expression of the runtime
// explorer): the code; nothing is stored, not even value and kind.
class CallChainMethodRef : public MethodRef {
public:
    CallChainMethodRef(int32_t kind, Handle code) : MethodRef(kind), code(code) {}
    int32_t ReadData(ByteStream& stream, int32_t context) override;
    int32_t WriteData(ByteStream& stream) override;
    void GetDisplayName(uint8_t* out, int16_t maximum) override;
    MethodRef* Clone() override;

    Handle code;

protected:
    void GetOwnDisplayName(uint8_t*, int16_t) override {}
};
using CallChainMethodRef2 = CallChainMethodRef;

// The stored form: the kind word, then the reference's own data. A null
// reference writes kind 0.
int32_t WriteMethodRef(ByteStream& stream, MethodRef* reference);
// *out := the reference read (null for kinds without a class: 0, 6, 8 and
// any other number, which is no error); the stream's error otherwise, with
// nothing made.
int32_t ReadMethodRef(ByteStream& stream, MethodRef** out);

// The value of database method n ('DBPR' 0's slot n, 1 to 8); -1 for none.
int16_t DatabaseMethodId(int16_t number);
