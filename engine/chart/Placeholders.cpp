#include "engine/chart/Placeholders.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Windows.h"

// Placeholder until charts made in the editor exist: the creation dialog answers cancelled.
OSErr CreateChartFromDialog(ChartArea*, int16_t) { return 20; }
