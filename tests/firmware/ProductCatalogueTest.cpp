/*
 * Checks the product catalogue against tables of expected results. It maps port names to product
 * ids, taking the first pattern row that matches, and maps ids to display names. It also covers
 * which firmware file names a product accepts, the family code used for upgrades and the erase
 * byte. The port-name table also checks that every id a port name can produce has a display name.
 * A default ProductId stands for the unknown product, and every id except 2000 counts as known,
 * even one without a name.
 */
#include "firmware/ProductCatalogue.h"

#include <gtest/gtest.h>

using namespace zelvik;

namespace
{
// One port name and the product id it must give, or unknownProductId where no row may take it.
struct DeviceNameCase
{
    const char* deviceName;
    int productId;
};

// One name per pattern row, in row order, then the edge cases around them.
const DeviceNameCase deviceNameCases[] = {
    { "  QELVO PRO XS 2 ", 130 }, // trimmed and lower-cased; before "qelvo pro x"
    { "qelvo pro x", 94 },
    { "qelvo-pro-g2", 176 },
    { "Qelvo Ex G2", 177 },
    { "qelvo pro", 79 },
    { "qelvo ex", 89 },
    { "kestrom m+", 156 },
    { "kestrom m", 117 },
    { "Kestrom X+ MIDI 1", 161 },
    { "kestrom x", 118 },
    { "kestrom b+", 170 },
    { "kestrom air", 186 },
    { "KestromNano", 179 },
    { "Hex-Deck", 81 },
    { "padlink 1", 26 },
    { "Padlinks MIDI", 26 },
    { "tonvane 3x", 147 },
    { "tonvane 4x", 148 },
    { "tonvane 5x", 149 },
    { "tonvane 6x", 150 },
    { "Tonvane 8X", 151 },
    { "tonvane 3s vst", 133 },
    { "tonvane 3s (tl iii)", 133 },
    { "tonvane 4s vst", 134 },
    { "tonvane 4s (tl iii)", 134 },
    { "tonvane 5s vst", 135 },
    { "tonvane 5s (tl iii)", 135 },
    { "tonvane 6s vst", 136 },
    { "tonvane 6s (tl iii)", 136 },
    { "tonvane 8s vst", 137 },
    { "TONVANE 8S (TL III)", 137 },
    { "tonvane 3s", 111 },
    { "tonvane 4s", 112 },
    { "tonvane 5s", 113 },
    { "tonvane 6s", 114 },
    { "tonvane 8s", 126 },
    { "tonvane 3 mini", 108 },
    { "tonvane 4 mini", 109 },
    { "tonvane 3 nano", 141 },
    { "tonvane 4 nano", 142 },
    { "tonvane 5 nano", 143 },
    { "tonvane 6 nano", 144 },
    { "tonvane 8 nano", 145 },
    { "ton vane 3", 101 },
    { "ton-vane 4", 102 },
    { "ton_vane 5", 103 },
    { "ton vane 6", 104 },
    { "ton vane 8", 125 },
    { "qorza", 49 },
    { "mixvane pro", 49 },
    { "murvox pro", 2049 },
    { "murvox", 2048 },

    // Names that no row takes, or that a later row takes.
    { "qelvo", unknownProductId },
    { "kestrom b", unknownProductId },   // row 11 needs the plus sign
    { "padlink pro", unknownProductId }, // the exclusion of the padlink row
    { "padlink pro murvox", 2048 },      // passed over to the murvox rows
    { "tonvane 3", unknownProductId },   // the whole family word passes the "ton?vane" rows
    { "tonvane s", unknownProductId },   // no pattern yields 110
    { "", unknownProductId },
    { "Midi Through Port-0", unknownProductId },
};
} // namespace

// Each case is checked against a fresh parse of its name. No state carries over between cases, so
// their order in the table only mirrors the order of the pattern rows.
TEST (ProductCatalogue, DeviceNamesGiveProductsByFirstMatchingRow)
{
    for (auto& c : deviceNameCases)
    {
        // Tags any failure with the port name, because the loop otherwise reports only the
        // mismatching ids.
        SCOPED_TRACE (c.deviceName);
        EXPECT_EQ (productIdFromDeviceName (c.deviceName).getId(), c.productId);

        // No pattern yields a model without a name.
        if (c.productId != unknownProductId)
        {
            EXPECT_NE (productName (c.productId), "Unknown");
        }
    }
}

TEST (ProductCatalogue, ProductNames)
{
    EXPECT_EQ (productName (26), "Padlinks");
    EXPECT_EQ (productName (81), "Hex-Deck");
    EXPECT_EQ (productName (94), "QelvoPro X");
    EXPECT_EQ (productName (137), "Tonvane 8S (Torqline III)");
    EXPECT_EQ (productName (156), "Kestrom M+");
    EXPECT_EQ (productName (179), "KestromNano");
    EXPECT_EQ (productName (2049), "Murvox Pro");

    // Names come from the id alone. Ids in the gaps between named ones (100, 182, 183), zero, a
    // negative id and the unknown id all fall back to "Unknown".
    for (int id : { unknownProductId, 0, 100, 182, 183, -1 })
        EXPECT_EQ (productName (id), "Unknown") << id;

    EXPECT_EQ (productName (110), "Tonvane S"); // named, though no port name gives it
}

TEST (ProductCatalogue, ProductIdValue)
{
    // A default-constructed ProductId is the unknown product, reports id 2000 and compares equal
    // to any other default one.
    const ProductId unknown;
    EXPECT_TRUE (unknown.isUnknown());
    EXPECT_FALSE (unknown.isKnown());
    EXPECT_EQ (unknown.getId(), 2000);
    EXPECT_EQ (unknown, ProductId());

    const ProductId padlinks (26);
    EXPECT_TRUE (padlinks.isKnown());
    EXPECT_FALSE (padlinks.isUnknown());
    EXPECT_NE (padlinks, unknown);

    // Any id but 2000 counts as known, also one without a name.
    EXPECT_TRUE (isKnownProduct (182));
    // Zero is known even though productName gives it no name. Knowing a product and naming it are
    // separate checks.
    EXPECT_TRUE (isKnownProduct (0));
    EXPECT_FALSE (isKnownProduct (unknownProductId));
}

// A file name may fit several products, as qelvo_pro_ex_v2 does for 79 and 89. A longer model word
// such as _xs, _vst or _torqline_iii keeps the shorter product's rule from taking it. A name
// lacking its version part, such as "padlink" or "murvox", is refused by products with a rule.
TEST (ProductCatalogue, FirmwareFileNamesPerProduct)
{
    struct Case
    {
        const char* fileName;
        int productId;
        bool accepted;
    };

    const Case cases[] = {
        { "padlink_ver2", 26, true },
        { "padlinks ver2", 26, true },
        { "padlink", 26, false },
        { "qorza_v1", 49, true },
        { "qorza", 49, false },
        { "qelvo_pro_ex_v2", 79, true },
        { "qelvo_pro_ex_v2", 89, true },
        { "qelvo_pro_x_v2", 79, false },
        { "hex_deck_v1", 81, true },
        { "hexdeck_v1", 81, false },
        { "qelvo_pro_x_v1", 94, true },
        { "qelvo_pro_xs_v1", 94, false },
        { "qelvo_pro_xs_v1", 130, true },
        { "tonvane_3_mini_v1", 108, true },
        { "tonvane_3s_v1", 108, false },
        { "tonvane_3s_v1", 111, true },
        { "tonvane_8s_v1", 126, true },
        { "tonvane_3s_vst_v1", 111, false },
        { "tonvane_3s_torqline_iii_v1", 111, false },
        { "tonvane_3s_vst_v1", 133, true },
        { "tonvane_3s_torqline_iii_v1", 133, true },
        { "tonvane_3s_v1", 133, false },
        { "tonvane_3x_v1", 147, true },
        { "tonvane_3s_v1", 147, false },
        { "kestrom_m_v1", 117, true },
        { "kestrom_m_v1", 156, false },
        { "kestrom_m+_v1", 156, true },
        { "kestrom_x_v1", 118, true },
        { "kestrom_x+_v1", 161, true },
        { "qelvoprog2_qelvoexg2_v1", 176, true },
        { "qelvoprog2_qelvoexg2_v1", 177, true },
        { "kestrom_nano_v1", 179, true },
        { "kestrom_air_v1", 186, true },
        { "kestrom_air_v1", 179, false },
        { "murvox_v1", 2048, true }, // upper-case pattern, lower-cased name
        { "murvox", 2048, false },
        { "murvox_pro_v1", 2049, true },
        { "murvox_v1", 2049, false },
        // Models without a rule take any name, the empty one included.
        { "", 101, true },
        { "anything", 101, true },
        { "", unknownProductId, true },
        { "padlink", 170, true },
        { "x", 182, true },
    };

    // Streams the file name and id with each failure, since the same file name appears under
    // several products.
    for (auto& c : cases)
        EXPECT_EQ (firmwareFileMatchesProduct (c.fileName, c.productId), c.accepted)
            << c.fileName << " for " << c.productId;
}

TEST (ProductCatalogue, FamilyCodes)
{
    // Pairs of product id and family code. Products of one family share a code, which can be one
    // of their own ids (79, 110, 176) or another value (85 for 26 and 81). An id outside every
    // family, the unknown one included, keeps its own id as its code.
    const std::pair<int, int> cases[] = { { 26, 85 },   { 81, 85 },   { 79, 79 },     { 89, 79 },    { 110, 110 },
                                          { 111, 110 }, { 114, 110 }, { 126, 110 },   { 176, 176 },  { 177, 176 },
                                          { 94, 94 },   { 101, 101 }, { 2048, 2048 }, { 2000, 2000 } };
    for (auto [id, code] : cases)
        EXPECT_EQ (upgradeFamilyCode (id), code) << id;
}

TEST (ProductCatalogue, EraseBytes)
{
    // These ids take 0x71. Their neighbours 93, 131, 181 and 184, checked below, take 0x70, which
    // pins the edges of each range.
    for (int id : { 94, 130, 182, 183 })
        EXPECT_EQ (productEraseBytes[id], 0x71) << id;

    // Zero and 199 are the first and last entries, so both ends of the table are covered along
    // with the ids between the ranges.
    for (int id : { 0, 26, 93, 131, 181, 184, 199 })
        EXPECT_EQ (productEraseBytes[id], 0x70) << id;

    // Outside the table: the ordinary erase byte, never a read past it.
    for (int id : { 200, 2048, 2049, unknownProductId, -1 })
        EXPECT_EQ (productEraseBytes[id], 0x70) << id;
}
