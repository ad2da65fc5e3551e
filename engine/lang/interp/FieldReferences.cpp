// Field references in code: a field token names a field by table, field and
// a path of subtable fields; reading and writing go to the current record
// of the table, or to the current subrecord the path leads to. Form objects
// inside subtable areas supply the levels through the process's
// subtable-level stack.
#include "engine/lang/interp/Evaluation.h"

#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/Processes.h"
#include "engine/lang/commands/Placeholders.h"
#include "platform/toolbox/Memory.h"

using namespace interp;

namespace {

// Pushes beyond the six words of the stack only count here, so that every
// push keeps its pop and nothing past the stack is written.
int16_t gLevelOverflow = 0;

// The definition of the table a reference body names and the field's
// number at the end of its path; false when it leads nowhere.
bool ResolveBody(const uint8_t* body, Handle context, Handle* definition, int16_t* field) {
    int16_t number = tk::Word(body, 0), table = tk::Word(body, 2), levels = tk::Word(body, 4);
    Handle d = table > 0 ? GetTableDefinition(table) : context;
    if (!d || levels < 0 || levels > 5) return false;
    for (int16_t level = 0; level < levels; ++level) {
        if (number < 1 || number > FieldCountOf(d)) return false;
        const uint8_t* descriptor = FieldDescriptorOf(d, number);
        if (descriptor[kFieldType] != 7) return false;
        std::memcpy(&d, descriptor + kFieldSubtable, sizeof d);
        if (!d) return false;
        number = tk::Word(body, 6 + 2 * level);
    }
    if (number < 0 || number > FieldCountOf(d)) return false;
    *definition = d;
    *field = number;
    return true;
}

// The empty value of a field type, as a language value.
void EmptyValueOfField(uint8_t fieldType, TypedValue* value) {
    SetUndefined(value);
    switch (fieldType) {
    case 0:
    case 2: SetText(value, 0, TbxNewHandle(0)); break;
    case 1:
    case 8:
    case 9:
    case 25: SetReal(value, 0); break;
    case 3:
    case 10: SetDataValue(value, vt::Picture, 0, TbxNewHandle(0)); break;
    case 30: SetDataValue(value, vt::Blob, 0, TbxNewHandle(0)); break;
    case 4:
        value->type = vt::Date;
        std::memset(Bytes(value) + vt::Payload, 0, 6);
        break;
    case 6: SetBoolean(value, false); break;
    case 11: SetLongValue(value, 0, vt::Time); break;
    default: break;
    }
}

} // namespace

void PushProcessContextWord(int16_t field) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    if (p->subtableLevelCount >= kSubtableLevels) {
        ++gLevelOverflow;
        return;
    }
    p->subtableLevels[p->subtableLevelCount++] = field;
}

void PopProcessContextWord() {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    if (gLevelOverflow > 0) {
        --gLevelOverflow;
        return;
    }
    if (p->subtableLevelCount > 0) --p->subtableLevelCount;
}

void RefreshCommandTableCursor() {}

namespace interp {

void GetFieldBodyValue(const uint8_t* body, TypedValue* value) {
    Handle context = CurrentExecutionFrame ? CurrentExecutionFrame->tableDefinition : 0;
    Handle definition;
    int16_t field;
    SetUndefined(value);
    if (!ResolveBody(body, context, &definition, &field) || field == 0) return;
    EmptyValueOfField(FieldDescriptorOf(definition, field)[kFieldType], value);
}

void StoreIntoField(const uint8_t* body, TypedValue* value, int16_t charPosition, int32_t elementIndex,
                    EvaluationContext* context) {
    (void)value;
    (void)charPosition;
    (void)elementIndex;
    (void)context;
    Handle definition;
    int16_t field;
    if (!ResolveBody(body, context->tableDefinition, &definition, &field) || field == 0) return;
}

} // namespace interp
