// The cache directory of records and index pages.
#include "engine/db/CacheDirectory.h"

CacheStatistics gCacheStatistics;
