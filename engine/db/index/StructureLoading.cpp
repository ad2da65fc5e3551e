#include "engine/db/StructureLoading.h"

#include "engine/db/Structure.h"
#include "engine/lang/Errors.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");
constexpr FourCharCode kTFQZ = MakeFourCharCode("TFQZ");
constexpr int16_t kDefinitionErrorText = 3;
constexpr int kMaxPathDepth = 5;

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

bool Fail(OSErr code) {
    ShowErrorText(kDefinitionErrorText, code);
    gStructure.OpenFailed = 1;
    return false;
}

bool LoadTree(Handle* out, int16_t id, std::vector<int16_t>& above) {
    for (int16_t seen : above)
        if (seen == id) return Fail(kErrUntrustedStructure);
    Handle d = GetResource(kFIQZ, id, 0);
    if (!d) return Fail(ResourceManagerError() ? ResourceManagerError() : OSErr(kResErrNotFound));
    int32_t size = TbxGetHandleSize(d);
    int16_t count = size >= kFieldDescriptorOffset ? FieldCountOf(d) : -1;
    if (count < 0 || size < kFieldDescriptorOffset + int64_t(kFieldDescriptorSize) * count)
        return Fail(kErrUntrustedStructure);
    std::memset(TbxDeref(d) + kDefinitionTableNumber, 0, 2);
    Handle tfqz = GetResource(kTFQZ, Word(TbxDeref(d) + kDefinitionTFQZId), 0);
    std::memcpy(TbxDeref(d) + kDefinitionTFQZHandle, &tfqz, 4);
    above.push_back(id);
    for (int16_t f = 1; f <= count; ++f) {
        if (FieldDescriptorOf(d, f)[kFieldType] != kFieldSubtableType) continue;
        Handle sub = 0;
        if (!LoadTree(&sub, Word(FieldDescriptorOf(d, f) + kFieldFlags), above)) return false;
        std::memcpy(FieldDescriptorOf(d, f) + kFieldSubtable, &sub, 4);
    }
    above.pop_back();
    *out = d;
    return true;
}

// Calls visit(definition) for every definition of the open structure, its
// subtables included.
template <class Visit> void ForEachDefinition(Handle d, Visit&& visit, int depth = 0) {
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
    Handle d = GetTableDefinition(Word(field + kFieldRelatedTable));
    int16_t depth = Word(field + kFieldInvisibleSubtable);
    for (int16_t step = 0; d && step < depth && step < kMaxPathDepth; ++step) {
        int16_t f = Word(field + 52 + 2 * step);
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

} // namespace

bool LoadTableDefinitionTree(Handle* out, int16_t id) {
    std::vector<int16_t> above;
    *out = 0;
    return LoadTree(out, id, above);
}

void MarkRelatedFields() {
    int16_t tables = GetTableCount();
    for (int16_t t = 1; t <= tables; ++t)
        ForEachDefinition(GetTableDefinition(t), [](Handle d) {
            for (int16_t f = 1; f <= FieldCountOf(d); ++f) {
                uint8_t* field = FieldDescriptorOf(d, f);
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
                if (flags & kFieldDeletionControl) marks = uint16_t((marks | kFieldUnique) & ~0x0800);
                SetFlags(related, marks);
            }
        });
}
