// The per-process accumulators of printing with break levels, and the scan
// of tokenized code that finds their operands.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// A field (and its table) or a variable (its name). A field inside a
// subtable keeps the subtable field of its table in `field` and the field
// within the subtable in path[0] (levels 1): its value is the sum over the
// subrecords of the table's current record.
struct BreakOperand {
    uint8_t isField;
    int16_t field;
    int16_t table;
    uint8_t name[32];
    int16_t levels;
    int16_t path[5];
};
struct SubtotalEntry {
    uint8_t kind; // 0, 1 or 2
    double accumulators[21];
    BreakOperand operand;
};
struct BreakStatisticEntry {
    uint8_t kind; // 0 sum, 1 sum of squares, 2 counted only, 3 minimum, 4 maximum
    double accumulator;
    BreakOperand operand;
};
struct BreakOperandHit {
    uint8_t kind;
    BreakOperand operand;
};

// What the subtotal and break statistic collectors find in one code handle.
std::vector<BreakOperandHit> ScanSubtotalOperands(Handle code, int16_t table);
std::vector<BreakOperandHit> ScanBreakStatisticOperands(Handle code, int16_t table);
// Adds entries for what the code names (an entry of the same kind and
// operand is not added twice).
void AddSubtotalOperands(Handle code, int16_t table);
void AddBreakStatisticOperands(Handle code, int16_t table);
const std::vector<SubtotalEntry>& PrintSubtotalEntries();
const std::vector<BreakStatisticEntry>& PrintBreakStatisticEntries();
