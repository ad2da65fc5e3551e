// FieldReference: what a framework element shows, either a database field
// (table and field number) or a formula (the engine's tokenized form of a
// text), with a display format; and the small request holders that pass
// lists to the engine (selection to arrays, sorting, array sorting, the
// report editor).
//
// A reference is archived as a record in the stream's byte order:
//   0  "5OBJ" (4 bytes, a 32-bit code), 4 table (16), 6 field (16),
//   8  date format number (8 bits), 9 time format number (8 bits),
//   10 the format string in the string's own stream form (length, character
//      kind, characters and a terminating zero),
//   then the token byte count (32 bits, 0 without tokens) and the tokens.
// The older "4OBJ" record has one 16-bit format code in place of the two
// format bytes: 100-198 a date format (code - 100), 200-298 a time format
// (code - 200), anything else none. A record whose marker arrives with its
// bytes reversed was written in the other byte order and is read so, its
// tokens converted by the engine. Records are always written as "5OBJ".
#pragma once

#include "framework/foundation/HandleItemList.h"
#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"

#include <vector>

class DataObject;
struct EngineValueRecord;

class FieldReference : public RootObject {
public:
    // A formula: the engine tokenizes the text.
    explicit FieldReference(StringObject* text);
    // A field; alternate numbers are first translated to real ones.
    FieldReference(int16_t table, int16_t field, bool alternate);
    // A formula of a copy of the token handle.
    explicit FieldReference(Handle tokens);
    // An archived record in memory.
    FieldReference(const void* address, int32_t size);
    ~FieldReference() override;
    FieldReference(const FieldReference&) = delete;
    FieldReference& operator=(const FieldReference&) = delete;

    void GetTableAndField(int16_t* table, int16_t* field) const {
        *table = table_;
        *field = field_;
    }
    Handle GetTokens() const { return tokens_; }
    // Reads an archived record into this reference (emptied first); false,
    // leaving it empty and holding no tokens, for a record it refuses.
    bool ReadArchive(const void* address, int32_t size);
    // A new handle holding the "5OBJ" record; null when writing fails.
    Handle ToHandle();
    // Asks the engine to dispose of the token list (when there is one); the
    // reference holds no tokens afterwards.
    void DisposeTokens();
    // A new typed value (formatted for display), or null.
    DataObject* GetValue();
    // The text as shown: "[table]field" or the formula's text.
    void UpdateText();

    void SetDateFormat(int32_t number) { dateFormat_ = number; }
    int32_t GetDateFormat() const { return dateFormat_; }
    void SetTimeFormat(int32_t number) { timeFormat_ = number; }
    int32_t GetTimeFormat() const { return timeFormat_; }
    // Item n of 'STR#' 73 (dates) or 148 (times) of the application resource
    // file; empty for 0.
    void GetDateFormatName(StringObject* name);
    void GetTimeFormatName(StringObject* name);
    void GetText(StringObject* text) { text->CopyFrom(&text_); }
    void GetFormat(StringObject* format) { format->CopyFrom(&format_); }
    void SetFormat(StringObject* format) { format_.CopyFrom(format); }
    // Real table and field numbers (0, 0 for a formula).
    void SetTableAndField(int16_t table, int16_t field) {
        table_ = table;
        field_ = field;
    }
    // Takes the token list (none: holds none); the one held before is freed.
    void SetTokens(Handle tokens);
    // Rebuilds the text after the numbers or the tokens changed.
    void Resolve() { UpdateText(); }

private:
    void Empty();

    int16_t table_ = 0;
    int16_t field_ = 0;
    UnicodeString255 text_;
    Handle tokens_ = 0;
    UnicodeString255 format_;
    int32_t timeFormat_ = 0;
    int32_t dateFormat_ = 0;
};

// Fills arrays from a table's current selection (selector 504). The request
// is a handle: an address and a value (SelectionArraysHeader), the table, the
// pair count and the pairs of (table, field) numbers.
class SelectionArraysRequest : public RootObject {
public:
    explicit SelectionArraysRequest(int16_t table);
    ~SelectionArraysRequest() override;
    SelectionArraysRequest(const SelectionArraysRequest&) = delete;
    SelectionArraysRequest& operator=(const SelectionArraysRequest&) = delete;

    void Add(int16_t table, int16_t field);
    int32_t Count() const;
    Handle GetRequestHandle() const { return request_; }
    // The engine's answer (the caller's, see DisposeAnswer), or null.
    Handle Run(void* address, int32_t value);
    // Entry index (1-based) of an answer: its engine type, and an array
    // record holding its handle and count; false outside the answer.
    static bool GetArray(Handle answer, int32_t index, int16_t* type, EngineValueRecord* record);
    // Disposes of every array of the answer (with the texts and pictures of
    // text and picture arrays), then of the answer.
    static void DisposeAnswer(Handle answer);

private:
    int16_t table_;
    Handle request_ = 0;
};

// Sorts a table's selection by fields without dialog (selector 13).
class SortRequest : public RootObject {
public:
    explicit SortRequest(int16_t table) : table_(table) {}
    void Add(int16_t table, int16_t field, bool ascending);
    void Clear() { fields_.RemoveAll(false); }
    int32_t Count() { return fields_.GetCount(); }
    // Answers the engine's result.
    int16_t Run();

private:
    int16_t table_;
    FieldRefList fields_;
};

// Sorts several arrays together (selector 518).
class ArraySortRequest : public RootObject {
public:
    // The name split by its scope; order 1 above 0, -1 below, 0 for 0.
    void Add(StringObject* name, int32_t kind, int32_t order);
    void Clear() { entries_.clear(); }
    int32_t Count() const { return int32_t(entries_.size()); }
    int16_t Run();

private:
    struct Entry {
        uint8_t name[42];
        int16_t scope;
        int16_t order;
    };
    std::vector<Entry> entries_;
};

// Runs the engine's report editor on a report document (selector 519); the
// document that comes back is disposed of by the engine when the request
// goes (selector 521).
class ReportRequest : public RootObject {
public:
    ReportRequest(int16_t table, Handle document) : table_(table), document_(document) {}
    ~ReportRequest() override;
    ReportRequest(const ReportRequest&) = delete;
    ReportRequest& operator=(const ReportRequest&) = delete;
    bool Run();
    Handle GetDocument() const { return document_; }

private:
    int16_t table_;
    Handle document_;
};
