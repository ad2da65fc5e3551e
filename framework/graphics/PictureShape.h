// PictureShape: a shape showing a picture in its box. The display mode says
// how the graphics port fits the picture to the box: 1 at its size (clipped
// when larger), 2 centred (clipped when larger), 3 tiled, 4 scaled to fit
// keeping its proportions, 5 stretched to the box, 6 as 4 and centred.
// The shape owns its picture.
#pragma once

#include "framework/graphics/Shapes.h"

class Picture;
class ResourceFile;
class StringObject;

class PictureShape : public Shape {
public:
    // A picture of the kind made from a copy of the bytes; the box takes
    // its size.
    PictureShape(const void* address, int32_t length, int32_t kind);
    // Takes the picture (null for none) and its size.
    explicit PictureShape(Picture* picture);
    // The 'PICT' resource of the name when one is given, else of the id, as
    // a PICT picture; none when the file has no such resource.
    PictureShape(ResourceFile* file, int16_t id, StringObject* name);
    ~PictureShape() override;
    PictureShape(const PictureShape&) = delete;
    PictureShape& operator=(const PictureShape&) = delete;

    Picture* GetPicture() const { return picture; }
    // Deletes the picture held and takes this one; the box is unchanged.
    void ReplacePicture(Picture* replacement);

    Picture* picture = nullptr;
    int16_t displayMode = 1;
    int16_t flag = 0;

private:
    void TakeSizeOfPicture();
};
