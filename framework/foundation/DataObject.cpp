/*
 * Gives the value interface its default behaviour: a class that overrides just the pure virtual
 * operations reads as zero, false or empty text and ignores the values set on it. AssignTo and
 * AssignNativeTo turn a copy round: the source calls an operation of the target, so neither side
 * needs the other's concrete class. CreateValueOfType leads from a type code back to a new object,
 * which the caller owns.
 */
#include "framework/foundation/DataObject.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/WideInteger.h"

#include <cmath>

int32_t ArrayCodeForElementCode(int32_t code) {
    return code >= 1 && code <= 13 ? code + 99 : 0;
}

// Reverses ArrayCodeForElementCode for the first ten codes: 10 becomes 109 and comes back as 10,
// while 11 becomes 110, which gives 0 here.
int32_t ElementCodeForArrayCode(int32_t code) {
    return code >= 100 && code <= 109 ? code - 99 : 0;
}

int64_t TruncateReal(double value) {
    // A NaN would pass both range tests below, and converting it to an integer is undefined in
    // C++, so it has to leave first.
    if (std::isnan(value)) return 0;
    // 2^63 is the first double above the 64-bit range; -2^63 is in it.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return int64_t(value);
}

bool DataObject::IsArray() { return false; }
bool DataObject::IsNumber() { return false; }
void DataObject::NotifyChanged(int32_t) {}
bool DataObject::ReservedQuery() { return false; }

// The byte is stored before the call, so an override of NotifyChanged that reads the state sees
// the new one.
void DataObject::SetState(uint8_t state, int32_t) {
    state_ = state;
    NotifyChanged(1);
}

uint8_t DataObject::GetState(int32_t) { return state_; }
void DataObject::Clear() {}
bool DataObject::GetBoolean(int32_t) { return false; }
int16_t DataObject::GetShort(int32_t) { return 0; }
int32_t DataObject::GetLong(int32_t) { return 0; }
int64_t DataObject::GetLong64(int32_t) { return 0; }
int32_t DataObject::GetTime(int32_t) { return 0; }
double DataObject::GetReal(int32_t) { return 0.0; }
void DataObject::AssignTo(DataObject* target, int32_t) { target->SetFromValue(this, -1); }
void DataObject::GetDate(DateTriple* date, int32_t) { *date = DateTriple{0, 0, 0}; }
void DataObject::GetText(StringObject* out, StringObject*, int32_t) { out->Clear(); }
void DataObject::AssignNativeTo(DataObject* target, int32_t) { target->Clear(); }
void DataObject::SetBoolean(uint8_t, int32_t) {}
void DataObject::SetShort(int16_t, int32_t) {}
void DataObject::SetLong(int32_t, int32_t) {}
void DataObject::SetLong64(int64_t, int32_t) {}
void DataObject::SetTime(int32_t, int32_t) {}
void DataObject::SetReal(double, int32_t) {}
void DataObject::ConvertFrom(DataObject*, int32_t) {}
void DataObject::SetDate(const DateTriple&, int32_t) {}
void DataObject::SetFromString(StringObject*, int32_t) {}
void DataObject::SetFromValue(DataObject*, int32_t) {}
const uint8_t* DataObject::Unflatten(const uint8_t* source, int32_t) { return source; }
uint8_t* DataObject::Flatten(uint8_t* destination, int32_t) { return destination; }
int32_t DataObject::GetFlatSize() { return 0; }

DataObject* NullValue::Clone() { return new NullValue; }
void NullValue::AssignNativeTo(DataObject* target, int32_t) { target->Clear(); }

DataObject* CreateValueOfType(int32_t code) {
    switch (code) {
    case kBooleanType: return new BooleanValue;
    case kShortType: return new ShortValue;
    case kLongType: return new FourByteValue;
    case kRealType: return new RealValue;
    case kTimeType: return new TimeValue(-1);
    case kDateType: return new DateValue;
    case kStringType: return new UnicodeString255;
    case kWideIntegerType: return new WideIntegerValue;
    case 100: case 101: case 102: case 104: case 105: case 106: case 107:
        return CreateStagedValueOfType(code);
    // Codes 0 and 9 to 13 have no case and end here too: the caller gets an undefined value
    // object, not null.
    default: return new NullValue;
    }
}
