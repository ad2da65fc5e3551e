/*
 * Records a tool tip's text as a presentation line; a null text leaves the label alone.
 */
#include "platform/toolbox/TipBalloon.h"

#include "platform/toolbox/Presentation.h"

#include <string>

void TbxShowTipBalloon(const uint8_t* text, const Rect*) {
    std::string line = "TipBalloon ";
    if (text) line.append(reinterpret_cast<const char*>(text + 1), text[0]);
    TbxRecordPresentation(line.c_str());
}
