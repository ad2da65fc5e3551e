// PaletteAppearance: a fixed palette of greys and blues with its own
// bevels, colour-icon check boxes and radio buttons ("CopCheckNormal"...),
// ridged scroll thumbs and an inactive state (-93).
#pragma once

#include "framework/views/looks/Appearance.h"

// Holds the loaded icons of the look as well as its drawing. The private painters each handle one
// shape and are called from DrawElement once the port is prepared, so they do no preparing of
// their own.
class PaletteAppearance : public Appearance {
public:
    PaletteAppearance() = default;
    ~PaletteAppearance() override;
    // Copying is barred because the object owns its icons through raw pointers, and a copy would
    // delete them a second time.
    PaletteAppearance(const PaletteAppearance&) = delete;
    PaletteAppearance& operator=(const PaletteAppearance&) = delete;

    bool DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                     int32_t width, int32_t height, StringObject* label, int32_t flag) override;
    int32_t GetColor(int32_t index) override;
    bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                 uint8_t* bold, uint8_t* italic) override;
    int32_t GetMetric(int32_t index) override;

    void LoadCheckBoxIcons(GraphicsPort* port, int32_t state);
    void LoadRadioIcons(GraphicsPort* port, int32_t state);

    // Nine slots for three values in three conditions, matching the name tables. They start out
    // null, which lets the destructor run even if nothing was drawn.
    ColorIcon* checkBoxIcons[9] = {};
    ColorIcon* radioIcons[9] = {};
    // Used by element type 30; types 26 to 29 draw their arrows with lines.
    ColorIcon* arrowRightIcon = nullptr;

private:
    void DrawButton(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                    int32_t w, int32_t h, StringObject* label);
    void DrawPageArea(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                      int32_t w, int32_t h);
    void DrawThumb(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y, int32_t w,
                   int32_t h);
    void DrawArrowButton(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                         int32_t w, int32_t h);
    void DrawPopUpArrowBox(GraphicsPort* port, int32_t state, int32_t x, int32_t y, int32_t w,
                           int32_t h);
};
