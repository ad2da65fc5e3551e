#include "engine/util/UtilState.h"

#include "engine/util/memory/HandleArray.h"
#include "engine/util/resources/ByteSwapDescriptions.h"

UtilState gUtil;

void ResetUtilState() {
    delete gUtil.ResourceWatchers;
    DisposeByteSwapDescriptions();
    gUtil = UtilState();
}
