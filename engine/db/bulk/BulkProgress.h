// The thermometer of the long bulk operations: one title per kind, from the
// engine's string list 12, through the process's progress interface.
#pragma once

#include "platform/toolbox/MacTypes.h"

enum : int16_t {
    kProgressSort = 1,        // list 12 item 1
    kProgressIndexBuild = 2,  // list 12 item 2 (+ table and field)
    kProgressOrderByIndex = 6,
    kProgressDistinct = 20,
    kProgressRelated = 22,
    kProgressRelatedPath = 23,
};
constexpr int16_t kBulkProgressList = 12;
constexpr int16_t kSortMessagesList = 160;
constexpr int16_t kIndexMessagesList = 171;
constexpr int16_t kIndexDiscardList = 177;

// Opens the thermometer of a kind with its title (an explicit title when
// given).
void OpenBulkProgress(int16_t kind, const uint8_t* title = nullptr);
void CloseBulkProgress();
// Reports value of maximum; true (and the process's OK 0) when asked to stop.
bool StepBulkProgress(int32_t value, int32_t maximum);
