/*
 * Copies, converts, formats and compares the scalar kinds. Values travel between objects through
 * typed getters and setters: a kind asks the source for the reading it needs and hands a target
 * its own value. Two templates fix the order in which a value and its state are taken over, which
 * matters because Store resets state_ to 0. Text output first writes the plain value into the
 * string and then lets a non-empty format rework it. Times are held as seconds, and their part
 * setters rebuild that count.
 */
#include "framework/foundation/ScalarValues.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cmath>

namespace {

// SetFromValue: the value is stored first, then the source's state is taken.
template <typename Store> void StoreThenTakeState(DataObject* self, DataObject* source, Store store) {
    // Store sets state_ to 0, so the source's state has to be copied after it; in the other order
    // a nonzero state would be lost.
    store();
    self->SetState(source->GetState(-1), -1);
}

// ConvertFrom and SetFromString: the state is taken first and the value
// fetched only when that state is 0.
template <typename Store> void TakeStateThenStore(DataObject* self, DataObject* source, Store store) {
    // With a nonzero state the source's value is not fetched, and the old value stays in storage
    // beside the new state.
    uint8_t state = source->GetState(-1);
    self->SetState(state, -1);
    if (state == 0) store();
}

// The number must already stand in out, because the format is applied to that string itself. A
// null or empty format leaves the plain text.
void NumberText(StringObject* out, StringObject* format) {
    if (format && format->GetLength() != 0) out->ApplyNumberFormat(format);
}

void TextFormat(StringObject* out, StringObject* format) {
    if (format && format->GetLength() != 0) out->ApplyTextFormat(format);
}

} // namespace

// --- BooleanValue ---

DataObject* BooleanValue::Clone() { return new BooleanValue(Value()); }
// Hands over the byte as kept, so a boolean holding 2 arrives as the long 2; AssignNativeTo passes
// it on as a boolean instead.
void BooleanValue::AssignTo(DataObject* target, int32_t) { target->SetLong(Value(), -1); }
void BooleanValue::AssignNativeTo(DataObject* target, int32_t) { target->SetBoolean(Value(), -1); }

void BooleanValue::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetBoolean(Value(), -1);
    TextFormat(out, format);
}

// Tests the real itself, not its truncated value, so 0.5 stores 1. NaN needs its own test because
// NaN != 0.0 is true.
void BooleanValue::SetReal(double value, int32_t) { Store(!std::isnan(value) && value != 0.0); }

// Goes through the source's long reading, so a RealValue of 0.5 truncates to 0 and stores false,
// whereas SetFromValue asks for the boolean reading and stores true.
void BooleanValue::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong(-1) != 0); });
}

void BooleanValue::SetFromString(StringObject* source, int32_t) {
    // Unlike the other kinds, the reading is stored whatever the source's state.
    SetState(source->GetState(-1), -1);
    // Assigned directly because Store would also set state_ to 0 after the source's state was
    // taken.
    Value() = source->GetBoolean(-1);
}

void BooleanValue::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetBoolean(-1)); });
}

int32_t BooleanValue::Compare(DataObject* other, int32_t, int32_t) {
    // Value() != 0 brings a kept byte such as 2 down to 1, so that two true values compare equal.
    return CompareOrder<int>(Value() != 0, other->GetBoolean(-1));
}

// --- ShortValue ---

DataObject* ShortValue::Clone() { return new ShortValue(Value()); }
void ShortValue::AssignTo(DataObject* target, int32_t) { target->SetShort(Value(), -1); }

void ShortValue::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetShort(Value(), -1);
    NumberText(out, format);
}

// Cuts the long reading to its low 16 bits: 70000 is stored as 70000 - 65536 = 4464.
void ShortValue::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(Low16(source->GetLong(-1))); });
}

void ShortValue::SetFromString(StringObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetShort(-1)); });
}

void ShortValue::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetShort(-1)); });
}

// Compares at 32 bits, so a long 65537 is not mistaken for 1, which is what its low 16 bits would
// give.
int32_t ShortValue::Compare(DataObject* other, int32_t, int32_t) {
    return CompareOrder<int32_t>(Value(), other->GetLong(-1));
}

// --- FourByteValueBase ---

FourByteValueBase::FourByteValueBase(int32_t* storage, bool clear) : ScalarValueOf(storage) {
    // Clear writes through the storage pointer, so storage must not be null when the flag is set.
    // Without the flag the bytes already there become the value.
    if (clear) Clear();
}

// The copy is the self-contained kind with its own cell, so it does not depend on the caller's
// storage. Only the value is passed on, not state_.
DataObject* FourByteValueBase::Clone() { return new FourByteValue(Value()); }
void FourByteValueBase::AssignTo(DataObject* target, int32_t) { target->SetLong(Value(), -1); }

void FourByteValueBase::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetLong(Value(), -1);
    NumberText(out, format);
}

void FourByteValueBase::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong(-1)); });
}

void FourByteValueBase::SetFromString(StringObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong(-1)); });
}

void FourByteValueBase::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetLong(-1)); });
}

// The other side is read as a long first: 2 against a RealValue of 2.9 compares 2 with 2.
int32_t FourByteValueBase::Compare(DataObject* other, int32_t, int32_t) {
    return CompareOrder<int32_t>(Value(), other->GetLong(-1));
}

// --- RealRefValue ---

RealRefValue::RealRefValue(double* storage, bool clear) : ScalarValueOf(storage) {
    if (clear) Clear();
}

DataObject* RealRefValue::Clone() { return new RealValue(Value()); }
bool RealRefValue::GetBoolean(int32_t) { return !std::isnan(Value()) && Value() != 0.0; }
void RealRefValue::AssignTo(DataObject* target, int32_t) { target->SetReal(Value(), -1); }

void RealRefValue::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetReal(Value(), -1);
    NumberText(out, format);
}

void RealRefValue::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetReal(-1)); });
}

void RealRefValue::SetFromString(StringObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetReal(-1)); });
}

void RealRefValue::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetReal(-1)); });
}

// A double holds integers exactly only up to 2^53, so a larger 64-bit integer on the other side
// may be rounded before the comparison.
int32_t RealRefValue::Compare(DataObject* other, int32_t, int32_t) {
    // A NaN on either side compares equal.
    double a = Value(), b = other->GetReal(-1);
    return CompareOrder(a, b);
}

// --- TimeRefValue ---

TimeRefValue::TimeRefValue(int32_t* storage, bool clear) : ScalarValueOf(storage) {
    if (clear) Clear();
}

DataObject* TimeRefValue::Clone() { return new TimeValue(Value()); }
void TimeRefValue::AssignTo(DataObject* target, int32_t) { target->SetLong(Value(), -1); }
void TimeRefValue::AssignNativeTo(DataObject* target, int32_t) { target->SetTime(Value(), -1); }

void TimeRefValue::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetTime(Value(), -1);
    TextFormat(out, format);
}

// Takes the source's long reading as seconds, whereas SetFromValue asks for its time reading.
void TimeRefValue::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong(-1)); });
}

void TimeRefValue::SetFromString(StringObject* source, int32_t) {
    // A text becomes a time as a number of seconds, not as a clock time.
    TakeStateThenStore(this, source, [&] { Store(Low32(TruncateReal(source->GetReal(-1)))); });
}

void TimeRefValue::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetTime(-1)); });
}

int32_t TimeRefValue::Compare(DataObject* other, int32_t, int32_t) {
    return CompareOrder<int32_t>(Value(), other->GetTime(-1));
}

// Parts are not range-checked. With 3725 (1:02:05) stored, 3 hours gives 5 + 120 + 10800 = 10925.
void TimeRefValue::SetHours(int16_t hours) {
    Store(GetSeconds() + GetMinutes() * 60 + int32_t(hours) * 3600);
}

// Minutes beyond 59 carry into the hours: 90 on 1:02:05 gives 5 + 5400 + 3600 = 9005, which reads
// as 2:30:05.
void TimeRefValue::SetMinutes(int16_t minutes) {
    Store(GetSeconds() + int32_t(minutes) * 60 + GetHours() * 3600);
}

// A negative part borrows from the minutes: -5 on 1:02:05 gives 3715, which reads as 1:01:55.
void TimeRefValue::SetSeconds(int16_t seconds) {
    Store(int32_t(seconds) + GetMinutes() * 60 + GetHours() * 3600);
}

void TimeRefValue::SetNow() {
    LocalDateTime now;
    GetLocalDateTime(&now);
    Store(now.hour * 3600 + now.minute * 60 + now.second);
}

// --- Int64Value ---

DataObject* Int64Value::Clone() { return new Int64Value(Value()); }
void Int64Value::AssignTo(DataObject* target, int32_t) { target->SetLong64(Value(), -1); }

void Int64Value::GetText(StringObject* out, StringObject* format, int32_t) {
    out->SetLong64(Value(), -1);
    NumberText(out, format);
}

void Int64Value::ConvertFrom(DataObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong64(-1)); });
}

void Int64Value::SetFromString(StringObject* source, int32_t) {
    TakeStateThenStore(this, source, [&] { Store(source->GetLong64(-1)); });
}

void Int64Value::SetFromValue(DataObject* source, int32_t) {
    StoreThenTakeState(this, source, [&] { Store(source->GetLong64(-1)); });
}

// Both sides are read at 64 bits, so 4294967296 and 0 stay different although their low 32 bits
// agree.
int32_t Int64Value::Compare(DataObject* other, int32_t, int32_t) {
    return CompareOrder<int64_t>(Value(), other->GetLong64(-1));
}
