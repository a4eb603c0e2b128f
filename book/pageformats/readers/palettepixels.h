#pragma once

#include "pagebitmap.h"

// A lossless picture's RGBA pixels (8 bits a sample, rows of width x 4 bytes, malloc) as the
// build's bitmap, in the least memory that holds them without loss: up to 256 colours (alpha
// counted) as palette indices of 1, 2, 4 or 8 bits with the palette and its opacities, else RGB
// samples when every pixel is opaque, else RGBA. The pixels are rewritten in place and handed
// to bitmap, which also gets the size and format.
void SetLosslessPixels(PixelMemory rgba, int width, int height, PageBitmap &bitmap);

// Palette indices of 8 bits (rows of width bytes, malloc) as the build's bitmap, packed to 1,
// 2 or 4 bits when the palette's entries (which every index is below) allow.
void SetIndexedPixels(PixelMemory indices, int width, int height, int entries, PageBitmap &bitmap);
