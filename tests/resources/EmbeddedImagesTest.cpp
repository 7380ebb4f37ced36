/*
 * Checks the embedded image resources. It verifies that the name, file-name and size tables line
 * up with each image's data, and that each blob is a whole PNG whose header fields match the
 * expected size and colour type and which JUCE can decode. It also shows that the name lookup
 * accepts any text with the same hash, and that the file-name lookup accepts only the pointers
 * held in resourceNames.
 */
#include "resources/EmbeddedImages.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <iterator>
#include <string>

namespace
{

using namespace BinaryData;

// One expected image. Here data and size point at the generated variables, and clearGround marks
// images whose top-left pixel must be fully transparent.
struct ImageCase
{
    const char* name;
    const char* fileName;
    const char* const* data;
    const int* size;
    int width;
    int height;
    int colourType; // 6 RGBA, 3 palette
    bool clearGround;
};

// In the order of resourceNames.
const ImageCase imageCases[] = {
    { "prod_png", "prod.png", &prod_png, &prod_pngSize, 179, 27, 6, true },
    { "Bn0Dwn_png", "Bn0Dwn.png", &Bn0Dwn_png, &Bn0Dwn_pngSize, 33, 34, 6, false },
    { "Bn0Nor_png", "Bn0Nor.png", &Bn0Nor_png, &Bn0Nor_pngSize, 33, 34, 6, false },
    { "ZelvikLogo_png", "ZelvikLogo.png", &ZelvikLogo_png, &ZelvikLogo_pngSize, 156, 50, 3, true },
};

// Reads four bytes as a big-endian value, most significant first, so 00 00 00 B3 gives 179.
int bigEndian32 (const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

TEST (EmbeddedImages, EachIsAWholePngOfItsSizeAndColourType)
{
    // Asserted first, so the loop below never indexes past the end of imageCases.
    ASSERT_EQ (resourceCount, static_cast<int> (std::size (imageCases)));

    for (int i = 0; i < resourceCount; ++i)
    {
        const auto& c = imageCases[i];
        SCOPED_TRACE (c.name);

        EXPECT_STREQ (resourceNames[i], c.name);
        EXPECT_STREQ (resourceFileNames[i], c.fileName);

        // Preset to -1, so a lookup that never writes size fails the next check.
        int size = -1;
        EXPECT_EQ (findResourceByName (c.name, size), *c.data);
        EXPECT_EQ (size, *c.size);
        // Above 45 bytes, the header reads up to offset 25 and the 12-byte tail compare both stay
        // inside the data.
        ASSERT_GT (*c.size, 45);

        const auto* bytes = reinterpret_cast<const unsigned char*> (*c.data);
        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        EXPECT_EQ (std::memcmp (bytes, signature, sizeof (signature)), 0);
        // The chunk type follows the 8-byte signature and the chunk's 4-byte length, so it sits at
        // offset 12, with width at 16 and height at 20.
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bigEndian32 (bytes + 16), c.width);
        EXPECT_EQ (bigEndian32 (bytes + 20), c.height);
        EXPECT_EQ (bytes[24], 8); // bit depth
        EXPECT_EQ (bytes[25], c.colourType);

        // Nothing cut off and nothing trailing: the data ends with the IEND chunk.
        const unsigned char iend[] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };
        EXPECT_EQ (std::memcmp (bytes + *c.size - sizeof (iend), iend, sizeof (iend)), 0);

        const auto image = juce::ImageCache::getFromMemory (*c.data, *c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());

        if (c.clearGround)
        {
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        }
    }
}

TEST (EmbeddedImages, FindResourceByNameComparesOnlyTheHash)
{
    struct Case
    {
        const char* name;
        const char* const* data; // nullptr: not found
        const int* size;
    };

    const Case cases[] = {
        { "ZelvikLogo_png", &ZelvikLogo_png, &ZelvikLogo_pngSize },
        { "PROD_PNG", nullptr, nullptr },
        { "Prod_png", nullptr, nullptr },
        { "prod.png", nullptr, nullptr },
        { "", nullptr, nullptr },
        { nullptr, nullptr, nullptr },
        // Other texts with the hash of "prod_png": p*31 + r == q*31 + S, and
        // r*31 + (signed) 0xeb == n*31 + g.
        { "qSod_png", &prod_png, &prod_pngSize },
        { "prod_pr\xeb", &prod_png, &prod_pngSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name == nullptr ? std::string ("(null)") : std::string (c.name));
        // Nonzero on purpose: a miss must reset size to 0, not leave it alone.
        int size = 123;
        const char* found = findResourceByName (c.name, size);

        if (c.data == nullptr)
        {
            EXPECT_EQ (found, nullptr);
            EXPECT_EQ (size, 0);
        }
        else
        {
            EXPECT_EQ (found, *c.data);
            EXPECT_EQ (size, *c.size);
        }
    }
}

TEST (EmbeddedImages, ResourceFileNameMatchesTheListEntryItselfOnly)
{
    for (int i = 0; i < resourceCount; ++i)
        EXPECT_EQ (resourceFileName (resourceNames[i]), resourceFileNames[i]);

    EXPECT_STREQ (resourceFileName (resourceNames[2]), "Bn0Nor.png");

    char copy[] = "Bn0Nor_png";
    // A copy with the same characters is rejected, because the lookup matches the pointer and not
    // the text.
    EXPECT_EQ (resourceFileName (copy), nullptr);
    EXPECT_EQ (resourceFileName (resourceFileNames[2]), nullptr);
    EXPECT_EQ (resourceFileName (nullptr), nullptr);
}

} // namespace
