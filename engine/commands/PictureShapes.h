// The frame of the framework's rectangle and picture shapes as the picture
// commands and the picture editor move it: left, top, width and height as
// longs, and a picture shape's display mode.
#pragma once

#include <cstdint>

class Shape;
class PictureShape;

int32_t GetFrameLeft(const Shape* shape);
int32_t GetFrameTop(const Shape* shape);
int32_t GetFrameWidth(const Shape* shape);
int32_t GetFrameHeight(const Shape* shape);
// Moves the shape to (left, top), then sizes it.
void SetFrameBounds(Shape* shape, int32_t left, int32_t top, int32_t width, int32_t height);
// Sets the display mode; the mode it had.
int16_t SetFrameMode(PictureShape* shape, int16_t mode);
