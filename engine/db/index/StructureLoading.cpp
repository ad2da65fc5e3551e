/*
 * Loads table definitions from resources as trees, checks the structure's resources before they
 * are relied on, and marks the fields that relations point to. A definition's subtable fields
 * carry the resource id of the next definition; loading follows these ids and writes the resulting
 * handles back into the descriptors. The marking pass and the path lookup then walk those handles,
 * so they need the trees loaded first. The check makes the same walk over ids alone and writes
 * nothing into the definitions. Loading reports a failure to the user and in
 * gStructure.OpenFailed, while the check only returns an error code.
 */
#include "engine/db/StructureLoading.h"

#include "engine/db/Structure.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/core/Errors.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
constexpr FourCharCode kTFQZ = MakeFourCharCode("TFQZ");
constexpr int16_t kDefinitionErrorText = 3;
constexpr int kMaxPathDepth = 5;

// Copies the bytes out rather than casting the pointer, since a word inside a resource need not be
// aligned.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Returns false so that a caller can report and leave in one statement.
bool Fail(OSErr code) {
    ShowErrorText(kDefinitionErrorText, code);
    gStructure.OpenFailed = 1;
    return false;
}

// The vector holds the ids from the root down to this definition, so only an id that would contain
// itself is refused; two branches may name the same id. A failure leaves the vector as it is,
// because the whole load is then given up, and out is set only on success.
bool LoadTree(Handle* out, int16_t id, std::vector<int16_t>& above) {
    for (int16_t seen : above)
        if (seen == id) return Fail(kErrUntrustedStructure);
    Handle d = GetResource(kFIQZ, id, 0);
    if (!d) return Fail(ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound));
    int32_t size = TbxGetHandleSize(d);
    // The field count is read only when the block reaches the first descriptor. A shorter block
    // gets -1 and fails the next test.
    int16_t count = size >= kFieldDescriptorOffset ? FieldCountOf(d) : -1;
    // The 64-bit product keeps a large count from wrapping round to a size that would pass.
    if (count < 0 || size < kFieldDescriptorOffset + int64_t(kFieldDescriptorSize) * count)
        return Fail(kErrUntrustedStructure);
    std::memset(TbxDeref(d) + kDefinitionTableNumber, 0, 2);
    Handle tfqz = GetResource(kTFQZ, Word(TbxDeref(d) + kDefinitionTFQZId), 0);
    // The handle is stored in the definition even when it is 0; a missing 'TFQZ' does not stop the
    // load.
    std::memcpy(TbxDeref(d) + kDefinitionTFQZHandle, &tfqz, 4);
    above.push_back(id);
    for (int16_t f = 1; f <= count; ++f) {
        if (FieldDescriptorOf(d, f)[kFieldType] != kFieldSubtableType) continue;
        Handle sub = 0;
        // In a subtable field the flags word holds the id of the subtable's definition, not flag
        // bits. Code that changes flags has to leave these fields alone.
        if (!LoadTree(&sub, Word(FieldDescriptorOf(d, f) + kFieldFlags), above)) return false;
        // The descriptor's address is asked for again here, so no pointer into the definition is
        // kept across the nested load.
        std::memcpy(FieldDescriptorOf(d, f) + kFieldSubtable, &sub, 4);
    }
    // Takes the id off again, so a sibling branch is compared only with its own ancestors.
    above.pop_back();
    *out = d;
    return true;
}

// Calls visit(definition) for every definition of the open structure, its
// subtables included.
template <class Visit> void ForEachDefinition(Handle d, Visit&& visit, int depth = 0) {
    // A null handle ends a branch, and the depth limit ends the recursion even if the stored
    // handles form a loop.
    if (!d || depth > 32) return;
    visit(d);
    for (int16_t f = 1; f <= FieldCountOf(d); ++f)
        if (FieldDescriptorOf(d, f)[kFieldType] == kFieldSubtableType) {
            Handle sub;
            std::memcpy(&sub, FieldDescriptorOf(d, f) + kFieldSubtable, 4);
            ForEachDefinition(sub, visit, depth + 1);
        }
}

// The descriptor a relation points to: the related table's field, or down
// the path's subtable fields; null when the path leads nowhere.
uint8_t* RelatedField(const uint8_t* field) {
    // The path starts at the related table. With a depth of 2, the words at offsets 52 and 54 each
    // name a subtable field to step into, and the related field number is then looked up in the
    // definition reached.
    Handle d = GetTableDefinition(Word(field + kFieldRelatedTable));
    int16_t depth = Word(field + kFieldInvisibleSubtable);
    for (int16_t step = 0; d && step < depth && step < kMaxPathDepth; ++step) {
        int16_t f = Word(field + 52 + 2 * step);
        // Field numbers count from 1. A step through anything but a subtable field is refused,
        // because only there does the descriptor hold a definition handle to follow.
        if (f < 1 || f > FieldCountOf(d) || FieldDescriptorOf(d, f)[kFieldType] != kFieldSubtableType) return nullptr;
        std::memcpy(&d, FieldDescriptorOf(d, f) + kFieldSubtable, 4);
    }
    int16_t target = Word(field + kFieldRelatedField);
    if (!d || target < 1 || target > FieldCountOf(d)) return nullptr;
    return FieldDescriptorOf(d, target);
}

uint16_t Flags(const uint8_t* field) {
    uint16_t v;
    std::memcpy(&v, field + kFieldFlags, 2);
    return v;
}
void SetFlags(uint8_t* field, uint16_t v) { std::memcpy(field + kFieldFlags, &v, 2); }

// A resource of the open structure, or 0 with *err set when the resource
// manager could not read one that is there.
Handle Present(FourCharCode type, int16_t id, OSErr* err) {
    // A resource that is merely absent leaves *err alone, so a caller starts with noErr and tests
    // it after the call. That separates "not there" from "there but unreadable".
    Handle h = GetResource(type, id, 0);
    OSErr found = ResourceManagerError();
    if (!h && found != noErr && found != kResErrNotFound) *err = found;
    return h;
}

// The definition tree from 'FIQZ' id as the loader reads it, touching
// nothing; every definition is owned by one field or table, so an id met
// twice is refused as the loop it may be.
OSErr CheckTree(int16_t id, std::vector<int16_t>& seen) {
    for (int16_t before : seen)
        if (before == id) return kErrUntrustedStructure;
    // Unlike the loader's list this one is never shortened, and the caller passes the same one for
    // every table, so an id shared by two tables is refused as well.
    seen.push_back(id);
    OSErr err = noErr;
    Handle d = Present(kFIQZ, id, &err);
    // A definition that is named but absent counts as a damaged structure; a read error is passed
    // on as it is.
    if (!d) return err != noErr ? err : kErrUntrustedStructure;
    int32_t size = TbxGetHandleSize(d);
    int16_t count = size >= kFieldDescriptorOffset ? FieldCountOf(d) : -1;
    if (count < 0 || size < kFieldDescriptorOffset + int64_t(kFieldDescriptorSize) * count)
        return kErrUntrustedStructure;
    for (int16_t f = 1; f <= count; ++f) {
        const uint8_t* field = TbxDeref(d) + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1);
        if (field[kFieldType] != kFieldSubtableType) continue;
        if (OSErr sub = CheckTree(Word(field + kFieldFlags), seen)) return sub;
    }
    return noErr;
}

} // namespace

// Goes from the table list to what depends on it: the list gives the table count, which sets the
// least size of the names, and the definition ids, which start the tree checks. A missing list
// means 0 tables. The first problem found ends the check.
OSErr ValidateStructureResources() {
    constexpr int32_t kMethodEntrySize = 44;
    OSErr err = noErr;
    Handle properties = Present(MakeFourCharCode("PRQZ"), 0, &err);
    if (err != noErr) return err;
    int16_t tables = 0;
    std::vector<int16_t> definitions;
    if (properties) {
        int32_t size = TbxGetHandleSize(properties);
        if (size < kPropertiesHeaderSize) return kErrUntrustedStructure;
        tables = Word(TbxDeref(properties));
        // The first word counts the tables, and the block must hold the header and one entry for
        // each before the ids are read from the entries.
        if (tables < 0 || size < kPropertiesHeaderSize + int64_t(kPropertiesEntrySize) * tables)
            return kErrUntrustedStructure;
        for (int16_t t = 0; t < tables; ++t)
            definitions.push_back(Word(TbxDeref(properties) + kPropertiesHeaderSize + kPropertiesEntrySize * t));
    }
    Handle names = Present(MakeFourCharCode("WNQZ"), 0, &err);
    if (err != noErr) return err;
    if (names && TbxGetHandleSize(names) < int64_t(kTableNameSlotSize) * tables) return kErrUntrustedStructure;
    std::vector<int16_t> seen;
    for (int16_t id : definitions)
        if (OSErr tree = CheckTree(id, seen)) return tree;
    Handle methods = Present(MakeFourCharCode("TPQZ"), 0, &err);
    if (err != noErr) return err;
    // The block must be a whole number of 44-byte entries: 88 bytes pass as two, 90 are refused.
    if (methods && TbxGetHandleSize(methods) % kMethodEntrySize != 0) return kErrUntrustedStructure;
    for (int16_t id = 0; id <= 1; ++id) {
        // Asked first because UsersResourceIsSound answers true when it gets no resource, which
        // would hide a read error.
        Present(MakeFourCharCode("PAQZ"), id, &err);
        if (err != noErr) return err;
        if (!UsersResourceIsSound(id)) return kErrUntrustedStructure;
    }
    Present(MakeFourCharCode("MEQZ"), 0, &err);
    if (err != noErr) return err;
    if (!OldMenuBarsAreSound()) return kErrUntrustedStructure;
    return noErr;
}

bool LoadTableDefinitionTree(Handle* out, int16_t id) {
    std::vector<int16_t> above;
    *out = 0;
    return LoadTree(out, id, above);
}

// Works in two passes over all tables. Every 0x0010 mark must be cleared before the first is set,
// since a relation may point into a table visited earlier, whose fresh mark a single pass would
// not keep correct.
void MarkRelatedFields() {
    int16_t tables = GetTableCount();
    for (int16_t t = 1; t <= tables; ++t)
        ForEachDefinition(GetTableDefinition(t), [](Handle d) {
            for (int16_t f = 1; f <= FieldCountOf(d); ++f) {
                uint8_t* field = FieldDescriptorOf(d, f);
                // Subtable fields are passed over because their flags word is a definition id,
                // which clearing a bit would change.
                if (field[kFieldType] != kFieldSubtableType) SetFlags(field, Flags(field) & uint16_t(~0x0010));
            }
        });
    for (int16_t t = 1; t <= tables; ++t)
        ForEachDefinition(GetTableDefinition(t), [](Handle d) {
            for (int16_t f = 1; f <= FieldCountOf(d); ++f) {
                uint8_t* field = FieldDescriptorOf(d, f);
                uint16_t flags = Flags(field);
                if (field[kFieldType] == kFieldSubtableType || !(flags & kFieldAutomaticMany) ||
                    Word(field + kFieldRelatedTable) == 0)
                    continue;
                uint8_t* related = RelatedField(field);
                if (!related) continue;
                uint16_t marks = uint16_t(Flags(related) | 0x0010);
                // A relation with deletion control also makes its target unique and takes 0x0800
                // away: flags of 0x0800 end as 0x0010 with kFieldUnique. The first pass clears
                // only 0x0010, so these two changes outlast it.
                if (flags & kFieldDeletionControl) marks = uint16_t((marks | kFieldUnique) & ~0x0800);
                SetFlags(related, marks);
            }
        });
}
