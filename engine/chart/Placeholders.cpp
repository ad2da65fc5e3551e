#include "engine/chart/Placeholders.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Windows.h"

// Placeholders until charts made in the editor exist: the dialog answers cancelled, the pop-up and the type's command do nothing.
OSErr CreateChartFromDialog(ChartArea*, int16_t) { return 20; }
void PopUpChartTypeMenu(ChartArea*, Point, Handle) {}
void RunChartTypeCommand(ChartArea*, Handle) {}

// Placeholder until the chart editor's file dialogs exist: the save is given up.
int16_t RunAutoSaveErrorDialog(ChartArea*, int16_t, uint8_t) { return 0; }

// Placeholder until the chart editor's file dialogs exist: nothing is saved.
void SaveChartDocument(ChartArea*) {}
