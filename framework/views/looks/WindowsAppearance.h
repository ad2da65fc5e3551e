// WindowsAppearance: the system's colours, fonts and metrics, read anew at
// every request, Windows bevels, and colour-icon check boxes, radio buttons
// and arrows ("WinCheckNormal"..., "ArrowLeft"...).
#pragma once

#include "framework/views/looks/Appearance.h"

class WindowsAppearance : public Appearance {
public:
    WindowsAppearance() = default;
    ~WindowsAppearance() override;
    WindowsAppearance(const WindowsAppearance&) = delete;
    WindowsAppearance& operator=(const WindowsAppearance&) = delete;

    bool DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y,
                     int32_t width, int32_t height, StringObject* label, int32_t flag) override;
    int32_t GetColor(int32_t index) override;
    bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size,
                 uint8_t* bold, uint8_t* italic) override;
    int32_t GetMetric(int32_t index) override;

    // Each fills the slot of a state or arrow type on first use.
    void LoadCheckBoxIcons(GraphicsPort* port, int32_t state);
    void LoadRadioIcons(GraphicsPort* port, int32_t state);
    void LoadArrowIcon(GraphicsPort* port, int32_t type);

    ColorIcon* arrowIcons[4] = {};
    ColorIcon* checkBoxIcons[9] = {};
    ColorIcon* radioIcons[9] = {};
};
