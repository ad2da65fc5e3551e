/*
 * Holds the shared gUtil and resets it, deleting the watcher list before its pointer is
 * overwritten.
 */
#include "engine/util/UtilState.h"

#include "engine/util/memory/HandleArray.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"

UtilState gUtil;

void ResetUtilState() {
    delete gUtil.ResourceWatchers;
    DisposeByteSwapDescriptions();
    ForgetIndexedStringOffsets();
    gUtil = UtilState();
}
