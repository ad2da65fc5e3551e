#include "engine/util/UtilState.h"

UtilState gUtil;

void ResetUtilState() { gUtil = UtilState(); }
