/*
 * Defines the name tables of the four embedded images and two lookups over them, with these tables
 * and the local data and size arrays all in one index order. findResourceByName hashes the
 * requested name and returns the data and size of the first entry whose name hashes the same,
 * while resourceFileName compares pointers instead.
 */
#include "resources/EmbeddedImages.h"

#include <cstdint>

namespace BinaryData
{

const char* const resourceNames[resourceCount] = { "prod_png", "Bn0Dwn_png", "Bn0Nor_png", "ZelvikLogo_png" };
const char* const resourceFileNames[resourceCount] = { "prod.png", "Bn0Dwn.png", "Bn0Nor.png", "ZelvikLogo.png" };

namespace
{

// h * 31 + byte over the name, bytes taken as signed, wrapping in 32 bits.
std::uint32_t hashName (const char* name)
{
    std::uint32_t hash = 0;

    if (name != nullptr)
        for (; *name != 0; ++name)
            hash =
                hash * 31u + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (*name)));

    return hash;
}

} // namespace

const char* findResourceByName (const char* name, int& size)
{
    // In the order of resourceNames.
    const char* const* const data[resourceCount] = { &prod_png, &Bn0Dwn_png, &Bn0Nor_png, &ZelvikLogo_png };
    const int* const sizes[resourceCount] = { &prod_pngSize, &Bn0Dwn_pngSize, &Bn0Nor_pngSize, &ZelvikLogo_pngSize };

    const auto hash = hashName (name);

    for (int i = 0; i < resourceCount; ++i)
    {
        if (hashName (resourceNames[i]) == hash)
        {
            size = *sizes[i];
            return *data[i];
        }
    }

    size = 0;
    return nullptr;
}

const char* resourceFileName (const char* name)
{
    for (int i = 0; i < resourceCount; ++i)
        if (resourceNames[i] == name)
            return resourceFileNames[i];

    return nullptr;
}

} // namespace BinaryData
