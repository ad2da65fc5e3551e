// The order in which the application asked its tables to be listed: a
// handle of one 4-byte entry per table, each the table's title entry in the
// title registry (0 before any order was given).
#pragma once

#include "platform/toolbox/MacTypes.h"

Handle TableTitleOrder();
// Frees the order list (the titles going with their structure; tests).
void DisposeTableTitleOrder();
