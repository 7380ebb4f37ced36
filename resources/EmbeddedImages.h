// The program's built-in PNG images, compiled in so that it needs no image
// files at run time, and lookups of them by resource name and by file name.
// Hand the data and its size to juce::ImageCache::getFromMemory to decode one.
#pragma once

namespace BinaryData
{

// Each points at a whole PNG file, from its signature to its IEND chunk; the
// matching Size constant is its length in bytes.
extern const char* const prod_png; // 179 x 27, RGBA: the product name
extern const int prod_pngSize;
extern const char* const Bn0Dwn_png; // 33 x 34, RGBA: button face, pressed
extern const int Bn0Dwn_pngSize;
extern const char* const Bn0Nor_png; // 33 x 34, RGBA: button face, normal
extern const int Bn0Nor_pngSize;
extern const char* const ZelvikLogo_png; // 156 x 50, palette: the maker's logo
extern const int ZelvikLogo_pngSize;

constexpr int resourceCount = 4;

// The resource names as texts, and their file names, in the same order.
extern const char* const resourceNames[resourceCount];
extern const char* const resourceFileNames[resourceCount];

// Only the name's hash is compared, so any name with a resource's hash finds
// it. Unknown (or null) names give nullptr, with size set to 0.
const char* findResourceByName (const char* name, int& size);

// Matches by pointer: name must be an entry of resourceNames itself; an equal
// text held elsewhere gives nullptr.
const char* resourceFileName (const char* name);

} // namespace BinaryData
