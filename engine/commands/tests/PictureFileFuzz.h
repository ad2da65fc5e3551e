// The picture file readers' fuzz target (PictureFileFuzz.cpp): the first
// byte of an input chooses the reader (ReadPictureFile with the engine's own
// PICT code or through the picture services, ReadPictureFromDocument), the
// rest is the file. The target answers 1 when a picture was read.
#pragma once

#include <cstddef>
#include <cstdint>

void PreparePictureFileFuzz();
void EndPictureFileFuzz();
int FuzzPictureFiles(const uint8_t* data, size_t size);
