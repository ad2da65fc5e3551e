// The cache directory: finds the cached copy of a record or of an index page
// by number, and keeps the cache's lookup statistics.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Lookups and hits of the cache (address and bitmap pages are counted by
// their own code; records and index pages here).
struct CacheStatistics {
    int32_t lookups = 0;
    int32_t hits = 0;
    int32_t recordLookups = 0;
    int32_t recordHits = 0;
    int32_t indexPageLookups = 0;
    int32_t indexPageHits = 0;
};
extern CacheStatistics gCacheStatistics;
