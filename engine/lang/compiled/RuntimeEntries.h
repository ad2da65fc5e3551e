// The runtime entries: the engine services compiled methods call through
// the fixed entries of the entry table, here functions of the engine (entry
// n is the function marked n below; entry 46 is entry 0 again).
//
// Arguments that are addresses are addresses of this process; addresses
// kept inside memory that compiled code lays out (frames, lists,
// descriptors, variable references of kind 3) are 32-bit arena references,
// checked before use.
//
// The value forms (offsets within a value):
// - alpha: a length byte at 4, the characters from 5;
// - text: short length at 2, the characters' handle at 4;
// - string variable: short capacity at 2, a length byte at 4, characters
//   from 5;
// - picture and BLOB: long size at 2, handle at 6; pointer: the
//   PointerRecord's handle at 2; date: day, month, year shorts from 2;
// - variant: a value whose type byte is 12 until it is first assigned.
//
// Reports go through the compiled-code message dialog and are made only
// when the loaded header asks for range checking, unless said otherwise:
// 1 index out of range, 2 second index out of range, 3 an empty pointer
// followed, 4 a string cut to its variable, 5 a character position out of
// range, 6 an empty source character, 7 a value of the wrong type, 9 and
// 10 a pointer that designates no element, 11 division by zero, 12 modulo
// by zero. Where compiled code would be unwound (an abort) or would return
// at once, the manager counts it (AbortCompiledMethod): nothing native runs.
//
// The descriptors the outside compiler lays out are read as follows (longs):
// - 23's list: short n, n offsets of handles in the area, short m, m
//   offsets of arrays;
// - 25's: the native value, the variable, then index values; -1 follows the
//   pointer reached and the walk goes on; 0 ends it; after a field pointer,
//   an index is the byte offset in the field's data;
// - 28's: the pointer value, then index values, ended by 0;
// - 33's: short form (0 by name, 1 by number, 2 by number with a 'CPEL'
//   index), then the 32-byte name, or short bundle id, short routine
//   number and (form 2) short 'CPEL' index; long result value, short
//   result code; then per parameter: short code (the routine codes of
//   the interpreter's routine calls), short flags (bit 0: by reference),
//   long value, long index value (0 none: an array element otherwise);
// - 36's list: count references of variables.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

namespace compiled {

// 0, 46: built-in command n with the result slot at frame + 8 and the
// parameters from frame + 12 (references).
void CallBuiltinCommandEntry(const uint8_t* frame, int16_t count, int16_t command);
// 1: 0 within the tolerance, else 1 when a > b, -1 when a < b.
int32_t CompareRealsWithTolerance(double a, double b);
// 2: 0 when both pointer values designate the same thing, else 1.
int32_t ComparePointerValues(const uint8_t* a, const uint8_t* b);
// 3-14: assignments and joins ("out := b followed by a").
void AlphaToText(const uint8_t* alpha, uint8_t* text);
void TextToText(const uint8_t* a, uint8_t* b);
void AlphaToString(const uint8_t* alpha, uint8_t* string);
void TextToString(const uint8_t* text, uint8_t* string);
void JoinTextTextToText(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinTextAlphaToText(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinAlphaTextToText(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinAlphaAlphaToText(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinTextTextToString(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinTextAlphaToString(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinAlphaTextToString(const uint8_t* a, const uint8_t* b, uint8_t* out);
void JoinAlphaAlphaToString(const uint8_t* a, const uint8_t* b, uint8_t* out);
// 15, 16: one character of an alpha (0 to its length) or a text (1 to its
// length) into a string.
void AlphaCharacter(int32_t position, const uint8_t* alpha, uint8_t* out);
void TextCharacter(int32_t position, const uint8_t* text, uint8_t* out);
// 17-19: a × b, a ÷ b, a modulo b (the divisor first for 18 and 19).
int32_t MultiplyLongs(int32_t a, int32_t b);
int32_t DivideLongs(int32_t b, int32_t a);
int32_t ModuloLongs(int32_t b, int32_t a);
// 20, 21.
void PStringToString(const uint8_t* text, uint8_t* string);
void CopyAlphaToBuffer(const uint8_t* alpha, uint8_t* buffer);
// 22: +, -, ×, ÷ and the floor of ÷ (operations 0, 2, 4, 6, 22).
void RealOperation(int32_t operation, double a, double b, double* out);
// 23: a method's local variables released.
void ReleaseLocalVariables(uint8_t* area, const uint8_t* list);
// 24: a pointer to a variable (kind: pointer kind in the high byte, scope
// in the low byte) or, with pointer kind 0, to the field reference.
void MakePointerValue(int32_t kind, const uint8_t* target, uint8_t* out);
// 25: reads (0) or writes (1) what the descriptor designates; false when
// it could not (reported as the entry says).
bool MoveDesignatedValue(int32_t direction, const uint8_t* descriptor);
// 26, 27.
void CopyPointerValue(const uint8_t* source, uint8_t* out);
void CompareDateValues(int32_t* out, const uint8_t* a, const uint8_t* b);
// 28: the element's address; null when the walk does not end at one.
uint8_t* DesignatedElementAddress(int32_t flags, const uint8_t* descriptor);
// 29-31.
void CopyDataValue(const uint8_t* source, uint8_t* target);
void ReleaseVariantValue(uint8_t* value);
void AbortWithStatus();
// 32: the source's first character stored at the position of the target.
void StoreCharacter(int32_t position, const uint8_t* source, uint8_t* target);
// 33.
void CallPluginRoutineEntry(int16_t count, const uint8_t* descriptor);
// 34, 35.
void CopyPictureHandleValue(const uint8_t* source, uint8_t* target);
void TakeDataHandle(uint8_t* source, uint8_t* target);
// 36: variables cleared by type.
void ClearVariablesByType(int16_t count, const uint8_t* list);
// 37, 38: false (reported, beeped and aborted, also without range checking)
// when the index does not fit.
bool CheckArrayIndex(int32_t index, int32_t size, int32_t arrayType);
bool CheckSecondIndex(int32_t index, int32_t size);
// 39: true when the stack was too low (reported; the method returns).
bool CheckStackSpace(int32_t ignored, int32_t adjustment);
// 40.
void DoNothing(int32_t ignored);
// 41: 1 when b > a, -1 when b < a, 0 when equal.
int32_t CompareRealsExactly(double a, double b);
// 42: the text to the debugger's output; without one, the debugger break.
void DebuggerMessage(const uint8_t* text);
// 43.
void FreeHandleEntry(Handle handle);
// 44: out := b raised to the power a.
void RaiseToPower(double a, double b, double* out);
// 45: 1 long to real, 2 real to long, 3 short to real, 4 real to short, 5
// real negated (rounding to the nearest, halves upward).
void ConvertNumber(int32_t mode, const void* value, void* out);

// The nearest long (the floor of x + 0.5), held to the long's range.
int32_t RoundToLong(double x);

} // namespace compiled
