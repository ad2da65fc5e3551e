// Field references between their tokens, the structure's definitions and
// the names and titles people read.
#include "engine/services/TextTables.h"
#include "engine/lang/Tokenizer.h"

#include "engine/services/EngineQuit.h"
#include "engine/db/TableTitles.h"
#include "engine/db/Structure.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"

#include <cstring>

namespace {

// The subtable definition a field leads to; 0 when the field is out of the
// definition or not a subtable field.
Handle SubtableOf(Handle definition, int16_t field) {
    // Field numbers start at 1. Checking them here lets callers pass numbers straight from a
    // token.
    if (!definition || field < 1 || field > FieldCountOf(definition)) return 0;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    if (descriptor[kFieldType] != kFieldSubtableType) return 0;
    return ReadValueField<Handle>(descriptor, kFieldSubtable);
}

// Leaves an empty name for a null definition or a field out of range.
void FieldNameOf(Handle definition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (definition && field >= 1 && field <= FieldCountOf(definition))
        CopyPString(FieldDescriptorOf(definition, field) + kFieldName, out, 32);
}

// The field of the owner whose subtable is the definition; 0 when none.
int16_t FieldLeadingTo(Handle owner, Handle subtable) {
    for (int16_t f = 1; owner && f <= FieldCountOf(owner); ++f)
        if (SubtableOf(owner, f) == subtable) return f;
    return 0;
}

// Adds a level to a field reference: the first goes into the field word,
// the next ones into the path.
bool PushLevel(CodeToken* token, int16_t field) {
    // A field word of 0 means nothing has been pushed yet, so the token must start out cleared.
    if (token->field.field == 0) {
        token->field.field = field;
        return true;
    }
    // A full path is refused with the token unchanged.
    if (token->field.levels >= kMaxFieldLevels) return false;
    token->field.path[token->field.levels++] = field;
    return true;
}

} // namespace

// For field City in subtable Addresses of table People, the text grows from City to Addresses and
// City, and then the bracketed People goes in front. Field 0 names the table or subtable itself.
void GetFieldFullName(Handle tableDefinition, int16_t field, uint8_t* out) {
    out[0] = 0;
    if (!tableDefinition) return;
    // Built from the end: the field's name, then each subtable's name before
    // it up through the owners, until the table whose bracketed name leads.
    uint8_t text[256], name[33];
    text[0] = 0;
    // False only while there is no text yet, so that for field 0 the first subtable name gets no
    // separator after it.
    bool joined = field != 0;
    if (field != 0) FieldNameOf(tableDefinition, field, text);
    Handle definition = tableDefinition;
    // A table number of 0 marks a subtable, so the climb goes on until a numbered table is
    // reached. The depth limit ends it should the owners form a loop.
    for (int depth = 0; TableNumberOf(definition) == 0; ++depth) {
        Handle owner = depth < 256 ? FindSubtableOwner(definition) : 0;
        // A definition no table holds keeps the names found so far.
        if (!owner) {
            CopyPString(text, out, 256);
            return;
        }
        FieldNameOf(owner, FieldLeadingTo(owner, definition), name);
        if (joined) BuildPString(text, 256, {name, ShortString(104, 6), text});
        else CopyPString(name, text, 256);
        joined = true;
        definition = owner;
    }
    GetTableName(TableNumberOf(definition), name);
    BuildPString(out, 256, {ShortString(104, 2), name, ShortString(104, 3), text});
}

// Builds the title from the top down. The result stays empty for field 0 or when the starting
// definition can't be found.
void GetFieldTokenTitle(const CodeToken* token, Handle tableDefinition, uint8_t* out) {
    out[0] = 0;
    int16_t field = token->field.field, table = token->field.table;
    if (field == 0) return;
    uint8_t text[256], title[256];
    Handle definition = tableDefinition;
    text[0] = 0;
    // With table 0 the field is taken from the caller's definition, and no table title is put in
    // front.
    if (table != 0) {
        definition = table > 0 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
        if (!definition) return;
        GetTableTitle(definition, title);
        BuildPString(text, 256, {ShortString(104, 2), title, ShortString(104, 3)});
    }
    if (!definition) return;
    GetFieldTitle(definition, field, title);
    BuildPString(text, 256, {text, title});
    int16_t levels = token->field.levels;
    // Each pass steps into the subtable of the field titled last, then takes the next number from
    // the path. Field 3 with path {1} gives the title of field 3, then that of field 1 in its
    // subtable.
    for (int16_t i = 0; i < levels && i < kMaxFieldLevels; ++i) {
        definition = SubtableOf(definition, field);
        // A broken path keeps the titles gathered so far.
        if (!definition) break;
        field = token->field.path[i];
        GetFieldTitle(definition, field, title);
        BuildPString(text, 256, {text, ShortString(104, 6), title});
    }
    CopyPString(text, out, 256);
}

// Finds the definition holding the innermost field, and that field's number there. On failure the
// definition is 0 and the field is the token's first number.
bool ResolveFieldPath(const CodeToken* token, Handle* tableDefinition, int16_t* field) {
    *tableDefinition = 0;
    int16_t table = token->field.table, number = token->field.field;
    *field = number;
    Handle definition = table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    int16_t levels = token->field.levels;
    // Checked before the loop, which would otherwise read beyond the path array.
    if (levels < 0 || levels > kMaxFieldLevels) return false;
    for (int16_t i = 0; definition && i < levels; ++i) {
        // Uses the number from the level above, so it must come before number is replaced. The
        // last number is not itself checked against the definition.
        definition = SubtableOf(definition, number);
        number = token->field.path[i];
    }
    if (!definition) return false;
    *tableDefinition = definition;
    *field = number;
    return true;
}

// Searches depth first and leaves in the token the fields leading down to the target. When it
// returns true the path ends at the subtable field, and the caller adds the field inside it.
bool FindFieldInTableTree(Handle definition, CodeToken* token, Handle target) {
    for (int16_t f = 1; definition && f <= FieldCountOf(definition); ++f) {
        Handle subtable = SubtableOf(definition, f);
        if (!subtable) continue;
        // Saved so that a branch without the target leaves no levels behind.
        CodeToken before = *token;
        // The path is full here, so no other subtable at this level could be added either.
        if (!PushLevel(token, f)) return false;
        if (subtable == target || FindFieldInTableTree(subtable, token, target)) return true;
        *token = before;
    }
    return false;
}

// A subtable has no table number, so each table's tree is searched for it. If none holds it, the
// token keeps the bare field number with table 0.
void MakeFieldToken(Handle tableDefinition, int16_t field, CodeToken* token) {
    std::memset(token, 0, sizeof *token);
    token->kind = kFieldToken;
    token->field.field = field;
    if (!tableDefinition) return;
    if (int16_t table = TableNumberOf(tableDefinition)) {
        token->field.table = table;
        return;
    }
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        // Started afresh for each table, as PushLevel needs a field word of 0 to begin a path.
        CodeToken found{};
        found.kind = kFieldToken;
        if (!FindFieldInTableTree(GetTableDefinition(t), &found, tableDefinition)) continue;
        // Adds the wanted field below the path found: a subtable under field 3 and a field of 2
        // give field word 3 and path {2}.
        if (!PushLevel(&found, field)) continue;
        found.field.table = t;
        *token = found;
        return;
    }
}
