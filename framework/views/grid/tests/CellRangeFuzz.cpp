/*
 * Replays a byte string as adds and subtracts on a CellRangeList and on a small grid of booleans,
 * and compares the two after each step that is applied. Slot maps line numbers up to the open end
 * onto that grid, which is exact only while every bound falls on a slot's edge, so Check tests the
 * bounds before it counts coverage. The first mismatch ends the run and comes back as text. With
 * QZ_FUZZ_MAIN defined, a libFuzzer entry point runs the same sequence and aborts on a mismatch.
 */
#include "framework/views/grid/tests/CellRangeFuzz.h"

#include "framework/views/grid/CellRange.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kOpen = CellRange::kOpenEnd;

// Bounds come from small lines and the last lines before the open end, so
// the arithmetic one past a bound is exercised where it can overflow.
constexpr int32_t kFirsts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kOpen - 2, kOpen - 1};
// Slot 10 stays whole because a last bound may be kOpen - 3, its end, and the next first bound is
// kOpen - 2, the start of slot 11.
constexpr int32_t kLasts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kOpen - 3, kOpen - 2, kOpen - 1, kOpen};

// The model squeezes every line to one of 13 slots: 1..9 stand for
// themselves, slot 10 for every line from 10 to kOpen - 3 (no bound falls
// inside it), and 11..13 for the last three lines.
constexpr int kSlots = 13;
// Keeps the order of lines: kOpen - 3 gives 10, kOpen - 2 gives 11 and kOpen gives 13. Lines below
// 1 have no slot.
int Slot(int32_t line) {
    if (line <= 9) return line;
    if (line <= kOpen - 3) return 10;
    return 13 - (kOpen - line);
}
bool IsSlotStart(int32_t line) { return line >= 1 && (line <= 10 || line >= kOpen - 2); }
bool IsSlotEnd(int32_t line) { return line >= 1 && (line <= 9 || line >= kOpen - 3); }

struct Model {
    // Slots count from 1, so index 0 is unused.
    bool cells[kSlots + 1][kSlots + 1] = {};
    void Apply(const CellRange& r, bool value) {
        for (int c = Slot(r.firstColumn); c <= Slot(r.lastColumn); ++c)
            for (int w = Slot(r.firstRow); w <= Slot(r.lastRow); ++w) cells[c][w] = value;
    }
};

std::string Describe(const CellRange& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", r.firstColumn, r.firstRow, r.lastColumn, r.lastRow);
    return text;
}

std::string Check(CellRangeList* list, const Model& model) {
    int covered[kSlots + 1][kSlots + 1] = {};
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        CellRange* r = list->RangeAt(i);
        if (r->IsEmpty()) return "empty item " + Describe(*r);
        if (!IsSlotStart(r->firstColumn) || !IsSlotStart(r->firstRow) || !IsSlotEnd(r->lastColumn) ||
            !IsSlotEnd(r->lastRow))
            return "item with a bound no input made " + Describe(*r);
        for (int c = Slot(r->firstColumn); c <= Slot(r->lastColumn); ++c)
            for (int w = Slot(r->firstRow); w <= Slot(r->lastRow); ++w)
                if (++covered[c][w] > 1) return "items overlap at " + Describe(*r);
    }
    for (int c = 1; c <= kSlots; ++c)
        for (int w = 1; w <= kSlots; ++w)
            if ((covered[c][w] != 0) != model.cells[c][w]) {
                char text[64];
                std::snprintf(text, sizeof text, "slot (%d,%d) is %s", c, w, model.cells[c][w] ? "lost" : "extra");
                return text;
            }
    return {};
}

} // namespace

std::string RunCellRangeSequence(const uint8_t* data, size_t size) {
    CellRangeList list;
    Model model;
    // One to four bytes left at the end are ignored, so 13 bytes make two steps.
    for (size_t at = 0; at + 5 <= size; at += 5) {
        const uint8_t* step = data + at;
        // The divisors are the lengths of the two tables. Bytes 1, 0, 2, 12, 3 subtract columns 1
        // to kOpen in rows 3 to 4.
        CellRange r(kFirsts[step[1] % 11], kFirsts[step[2] % 11], kLasts[step[3] % 13], kLasts[step[4] % 13]);
        bool subtract = step[0] & 1;
        if (subtract) {
            // An empty range still goes to the list, which must stay unchanged, whereas an empty
            // add is skipped.
            CellRangeList::Subtract(r, &list);
            if (!r.IsEmpty()) model.Apply(r, false);
        } else {
            if (r.IsEmpty()) continue;
            CellRangeList::Add(r, &list);
            model.Apply(r, true);
        }
        std::string failure = Check(&list, model);
        if (!failure.empty())
            return failure + " after step " + std::to_string(at / 5 + 1) + (subtract ? " subtract " : " add ") +
                   Describe(r);
    }
    return {};
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string failure = RunCellRangeSequence(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "cell range list: %s\n", failure.c_str());
        // Aborting is what makes libFuzzer report the input as a failure.
        std::abort();
    }
    return 0;
}
#endif
