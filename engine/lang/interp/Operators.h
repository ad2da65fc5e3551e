// The two-operand operators of the language over typed values. Every
// operand of an expression is combined with the value so far through
// ApplyValueOperator; the per-type routines below are its branches.
//
// Operator codes (the byte of an operator token): 0 plus, 1 minus, 2 divided
// by, 3 times, 4 <, 5 >, 6 =, 7 #, 8 &, 9 |, 10 ^ (power), 11 <=, 12 >=,
// 14 and 15 picture scaling one way, 16 integer division, 17 remainder,
// 18 exclusive or, 20 shift right, 21 shift left, 22 set bit, 23 clear bit,
// 24 test bit.
//
// Results: 0, or 11 booleans do not take the code, 12 numbers do not, 13
// texts do not, 14 dates do not, 15 no routine for the pair of types (or a
// code the date, text-with-number or pointer routine does not take).
#pragma once

#include "engine/lang/Interpreter.h"

// The branches, each given operands of the types it serves. They clear
// *notHandled when the pair is theirs and answer the error code for a code
// they do not take.
int16_t ApplyNumericOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled);
int16_t ApplyTextOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                          bool* notHandled);
int16_t ApplyHandleOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                            bool* notHandled);
int16_t ApplyDateOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                          bool* notHandled);
int16_t ApplyPointerOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled);
int16_t ApplyPictureArithmetic(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                               bool* notHandled);
int16_t ApplyPictureOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled);

// left + right for two texts when left's own block already has the room
// for the joined characters: they are written there and left becomes the
// joined text, exactly the value the operator would make in a new block
// (which allocates nothing here; right stays as it is). False, nothing
// changed, when it lacks the room or cannot be written in place.
bool AppendTextInPlace(TypedValue* left, const TypedValue* right);
// Whether two pointer values name the same variable element or field.
bool AreValuesEqualPointers(const TypedValue* left, const TypedValue* right);
// *text := a text value with a new handle of the string value's characters.
void CopyStringOperand(const TypedValue* string, TypedValue* text);

// The 6-byte trailer at the end of a picture value's data: the vertical and
// horizontal offsets and a further word, each big-endian.
struct PictureTrailer {
    int16_t vertical;
    int16_t horizontal;
    int16_t extra;
};
void GetPictureTrailer(Handle picture, PictureTrailer* trailer);
// Writes the trailer over the last 6 bytes of the picture.
void AppendPictureTrailer(Handle picture, const PictureTrailer* trailer);
// Grows the picture by 6 bytes and writes the trailer there; false when the
// handle cannot grow.
bool ResizePictureForTrailer(Handle picture, const PictureTrailer* trailer);
