#include "engine/chart/Placeholders.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Windows.h"

// Placeholders until the chart types exist: every message is refused with 55, so no chart of these types is made.
#define QZ_CHART_HANDLER_PLACEHOLDER(name)                                              \
    OSErr name(ChartArea*, int16_t, intptr_t, int32_t* answer, Handle) {                \
        if (answer) *answer = 0;                                                        \
        return 55;                                                                      \
    }
QZ_CHART_HANDLER_PLACEHOLDER(PictureChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Column3DChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Line3DChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Area3DChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Surface3DChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Triangle3DChartHandler)
QZ_CHART_HANDLER_PLACEHOLDER(Spike3DChartHandler)
#undef QZ_CHART_HANDLER_PLACEHOLDER




// Placeholder until mouse tracking exists: a click on the page does nothing.
void TrackChartToolClick(ChartArea*, Point, uint16_t) {}

// Placeholder until charts made in the editor exist: the information box's click does nothing.
void ClickInformationBox(ChartArea*, Point) {}

// Placeholder until the chart editor's file dialogs exist: the save is given up.
int16_t RunAutoSaveErrorDialog(ChartArea*, int16_t, uint8_t) { return 0; }

// Placeholder until the chart editor's file dialogs exist: nothing is saved.
void SaveChartDocument(ChartArea*) {}





// Placeholders until the toolbox print manager exists: opening and closing do nothing.
void OpenToolboxPrinting() {}
void CloseToolboxPrinting() {}

// Placeholder until the print manager exists: a cleared record.
Handle NewDefaultPrintRecord() { return NewChartHandle(120); }
