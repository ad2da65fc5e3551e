// The chart editor's small dialogs, each an engine form run through the
// component's dialog protocol (EngineCalls.h, ChartDialog): the form's
// variables are set by name, the form runs until it is finished, and the
// variables are read back when it was accepted. The callers apply the
// answers.
#pragma once

#include "engine/chart/component/ChartArea.h"

#include <string>
#include <vector>

// "ct_MergeSelection": the table whose selection a merge print goes over,
// which the user may sort or query first; true when accepted.
bool RunMergeSelectionDialog(ChartArea* area, int16_t* table);

// "ct_Preferences" (Edit menu item 11): the area's page size, with a preview
// of the sheets it covers that a drag can choose, the print order, the
// question before type changes and the type of new charts; stored when
// accepted.
void RunPreferencesDialog(ChartArea* area);
// The list item of a chart type in "vList" (types 1 to 8, then 100 to 105)
// and back; 0 for anything else.
int16_t ChartTypeToListItem(int16_t type);
int16_t ListItemToChartType(int16_t item);
// The preview's procedure ("us1", engine area procedure 3): message 1
// tracks a drag, 6 draws; any other answers 102.
void PageGridPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                         int16_t event);
// The preview's cells for the area's page (9 x 7 pixels for a page at least
// as wide as high, 9 x 9 when square, else 7 x 9), kept with the page and
// its limits for the dialog's run.
void PreparePageGridPreview(ChartArea* area);
// Draws the preview of the kept page into the rectangle of the current port.
void DrawPageGridPreview(const Rect* rect);

// "ct_FontSize": a text size; "ct_LineWidth": a line width in units (shown
// in points; at most 65535 units, a larger entry is clamped);
// "ct_RoundCorners": a corner radius in units with its preview ("us1",
// engine area procedure 4). Each answers true when accepted, the value
// then replaced.
bool RunFontSizeDialog(ChartArea* area, int16_t* size);
bool RunLineWidthDialog(ChartArea* area, uint16_t* width);
bool RunRoundCornersDialog(ChartArea* area, int32_t* radius);
// "ct_AlignObjects": a horizontal and a vertical choice (0 none, 1 left or
// top, 2 centre, 3 right or bottom) from the radio buttons "h1" to "v3",
// with a preview ("us1", engine area procedure 5).
bool RunAlignObjectsDialog(ChartArea* area, int16_t* horizontal, int16_t* vertical);
// The previews of the corner and alignment dialogs (message 6 draws; any
// other answers 102), drawing what the dialog holds now.
void CornerPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                       int16_t event);
void AlignPreviewProc(const uint8_t* name, int32_t* privateData, const uint8_t* sameName, const Rect* rect,
                      int16_t event);

// Hot links. A reference is a data kind and a name of up to 31 characters.
struct HotLinkReference {
    FourCharCode kind;
    uint8_t name[32];
};
// Fills the two lists (names, data kinds) the choice offers.
using HotLinkListBuilder = void (*)(ChartArea* area, std::vector<std::string>* names, std::vector<FourCharCode>* kinds);
// "ct_HLPublish": a name for the selection's hot link; true when accepted
// with a name.
bool RunHotLinkPublishDialog(ChartArea* area, uint8_t* name);
// "ct_HLChoose" titled by its number: true when accepted with an element.
bool RunHotLinkChooseDialog(ChartArea* area, int16_t title, HotLinkListBuilder builder, HotLinkReference* link);
// The links of the area's objects (groups' members in place), one element
// a name whatever its case; and the area's own hot links in order.
void CollectObjectHotLinks(ChartArea* area, std::vector<std::string>* names, std::vector<FourCharCode>* kinds);
void CollectAreaHotLinks(ChartArea* area, std::vector<std::string>* names, std::vector<FourCharCode>* kinds);
bool ChooseObjectHotLink(ChartArea* area, int16_t title, HotLinkReference* link);
bool ChooseAreaHotLink(ChartArea* area, int16_t title, HotLinkReference* link);
// "ct_ChooseField": a table and one of its fields (not subtable or BLOB
// fields, nor picture fields unless pictures are allowed), numbered as the
// engine numbers what it shows; true when accepted with a field.
bool RunChooseFieldDialog(ChartArea* area, bool pictures, int16_t* table, int16_t* field);
// "ct_FieldFormat": a display format chosen from the 29 names or typed;
// the last element chosen gives a date format (elements 19 to 24: 1 to 6) or
// a time format (25 to 29: 1 to 5). Both codes are 0 otherwise, cancelled
// too.
bool RunFieldFormatDialog(ChartArea* area, int16_t* dateFormat, int16_t* timeFormat, uint8_t* format);
