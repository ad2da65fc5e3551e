// MacAppearance: flat greys, plain check boxes and radio buttons drawn as
// boxes, and colour-icon arrows ("ArrowLeftMac"...).
#pragma once

#include "framework/views/looks/Appearance.h"

class MacAppearance : public Appearance {
public:
    MacAppearance() = default;
    ~MacAppearance() override;
    MacAppearance(const MacAppearance&) = delete;
    MacAppearance& operator=(const MacAppearance&) = delete;

    bool DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                     int32_t width, int32_t height, StringObject* label, int32_t flag) override;
    int32_t GetColor(int32_t index) override;
    bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                 uint8_t* bold, uint8_t* italic) override;
    int32_t GetMetric(int32_t index) override;

    // Fills the arrow slot of an element type (26 to 30) on first use.
    void LoadArrowIcon(GraphicsPort* port, int32_t type);
    // Left, right, up, down (the down one serves 29 and 30).
    ColorIcon* arrowIcons[4] = {};

protected:
    void SelectButtonLabelFont(GraphicsPort* port) override;
};
