// The interpreter: what the rest of the engine uses to run the language's
// code, and the globals a running command or method reads.
#pragma once

#include "engine/lang/Placeholders.h"

// The tolerance of real comparisons: two reals within it of each other are
// equal. 0.000001 at start-up; the command that changes it takes 0 to 0.001.
extern double ComparisonTolerance;
constexpr double kDefaultComparisonTolerance = 0.000001;

// result := left (code) right, the operators of the language (see
// engine/lang/interp/Operators.h for the codes and results). The result is
// made undefined first; a set negate byte negates the right operand before
// use. An undefined left value with code 3 starts an expression: the result
// is a copy of the right operand. destination is the value the caller will
// replace by the result; the operator reads only left and right.
int16_t ApplyValueOperator(TypedValue* destination, TypedValue* left, TypedValue* right, uint8_t code,
                           TypedValue* result, uint8_t negate);
