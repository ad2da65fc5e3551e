// Statistics of a field over a selection by reading the records, and the
// accumulators that printing with break levels keeps per process.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// kind 1 sum, 2 average, 3 maximum, 4 minimum; the current record (-1 none)
// counts with the value passed for it.
double ComputeSelectionStatistic(int16_t kind, int16_t table, int16_t field, int32_t currentRecord,
                                 double currentValue);

// The break levels of the printout (the accumulators of levels 0 to it).
void SetPrintBreakLevels(int16_t levels);
void ResetPrintSubtotals();
void ResetPrintBreaks();
// Collect the subtotal and break statistic operands from the code of the
// table's output form and methods.
void LoadBreakForms(int16_t table);
void LoadBreakLevels(int16_t table);
// The operands a printed form's code names (its form method, its objects'
// methods): subtotals and break statistics alike.
void AddBreakFormCode(Handle code, int16_t table);
// The subtotals the printout uses.
int16_t CountPrintSubtotals();
// A copy of the subtotal accumulators (the caller's to pass back or drop),
// and the accumulators made that copy again.
std::vector<double> CopyPrintSubtotals();
void RestorePrintSubtotals(const std::vector<double>& copy);
// Resets each subtotal from the first level that broke up to the last, then
// adds every sum entry's value now to all its levels; a subtable operand's
// value (its subrecords' sum) is also kept alone in the level-20 slot.
void AccumulatePrintSubtotals(int16_t firstBrokenLevel);
void AccumulateBreakStatistics();
// The subtotal of an operand (field and table, or the variable's name when
// field is 0) at a level 0..20; 0 when there is none. A field inside a
// subtable is the table's subtable field with the path of one level to the
// field within it (levels 1, path[0]).
double GetBreakSubtotal(int16_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* variableName,
                        int16_t levels = 0, const int16_t* path = nullptr);
// The break statistic accumulator of an operand; 0 when there is none.
double GetSubtotalValue(int16_t kind, int16_t field, int16_t table, int16_t unused, const uint8_t* variableName,
                        int16_t levels = 0, const int16_t* path = nullptr);
