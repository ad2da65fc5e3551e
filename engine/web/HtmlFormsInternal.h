// What the form page generators and the object writers share (inside the
// web server only).
#pragma once

#include <string>
#include <vector>

#include "engine/web/HtmlForms.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Presentation.h"

struct FormState;

// One generation: the form, the level in force and the request's link
// settings.
// Sets the font and size the measuring port was last asked for when a
// measure already known left them unset (see HtmlContext::measured).
void SettleMeasuringPort();

struct HtmlContext {
    HtmlContext() = default;
    HtmlContext(const HtmlContext&) = default;
    HtmlContext(HtmlContext&&) = default;
    HtmlContext& operator=(const HtmlContext&) = default;
    HtmlContext& operator=(HtmlContext&&) = default;
    // The port is left as every measure leaves it, by the time the page's
    // context ends at the latest.
    ~HtmlContext() { SettleMeasuringPort(); }

    FormState* form = nullptr;
    Handle objects = 0;  // the chain being written
    int32_t level = kHtmlFlow;
    bool listForm = false;
    bool contextless = false;
    bool relativeLinks = false;
    bool javaScriptChecks = false;
    int32_t contextNumber = 0;
    int32_t pageCounter = 0;
    // "/%23%23" and the context ids, or empty with relative links.
    std::string ids;
    // The port fonts are measured in (null: fixed metrics).
    GrafPtr measuringPort = nullptr;
    // What was measured for this page, by what was asked, the font, the size
    // and the port's style: every object asks its font's measures again. A
    // measure asked again is answered without setting the port's font and
    // size: that is left to SettleMeasuringPort, which the page's writer
    // calls before it goes on with the form's objects.
    struct Measure {
        int16_t what, font, size, style;
        int32_t value;
    };
    mutable std::vector<Measure> measured;
};

// A text encoded for HTML (quotes and apostrophes included).
std::string HtmlText(const std::string& text);
// The HTML of one object; line is the rectangle of the current line.
std::string ObjectHtml(const HtmlContext& html, Handle object, const Rect& line);
std::string AlignAttribute(const HtmlContext& html, Handle object, const Rect& line);
std::string ValidationScript();
bool IsObjectEditable(const HtmlContext& html, Handle object);
int16_t LineHeightOf(const HtmlContext& html, int16_t font, int16_t size);
int32_t CharsForWidth(const HtmlContext& html, int32_t width);
bool IsFontMonospaced(const HtmlContext& html, int16_t font, int16_t size);
