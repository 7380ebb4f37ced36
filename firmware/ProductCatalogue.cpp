/*
 * Answers every product question from fixed tables and switches, with no state that changes at run
 * time. productNames gives display names. deviceNamePatterns is tried from top to bottom against a
 * lower-cased, trimmed port name, and the first fitting row wins. firmwareFileMatchesProduct and
 * upgradeFamilyCode switch on the id, and eraseBytes is built at compile time for the erase
 * command's argument.
 */
#include "firmware/ProductCatalogue.h"

#include <array>

namespace zelvik
{

namespace
{
struct NamedProduct
{
    int id;
    const char* name;
};

// productName searches this linearly and returns the first row with the id; ids not listed, such
// as 182 and 183 of the erase table, get "Unknown".
constexpr NamedProduct productNames[] = {
    { 26, "Padlinks" },
    { 49, "Qorza" },
    { 79, "QelvoPro" },
    { 89, "QelvoEx" },
    { 94, "QelvoPro X" },
    { 81, "Hex-Deck" },
    { 101, "Tonvane 3" },
    { 102, "Tonvane 4" },
    { 103, "Tonvane 5" },
    { 104, "Tonvane 6" },
    { 108, "Tonvane 3 mini" },
    { 109, "Tonvane 4 mini" },
    { 110, "Tonvane S" },
    { 111, "Tonvane 3S" },
    { 112, "Tonvane 4S" },
    { 113, "Tonvane 5S" },
    { 114, "Tonvane 6S" },
    { 117, "Kestrom M" },
    { 118, "Kestrom X" },
    { 125, "Tonvane 8" },
    { 126, "Tonvane 8S" },
    { 130, "QelvoPro XS" },
    { 133, "Tonvane 3S (Torqline III)" },
    { 134, "Tonvane 4S (Torqline III)" },
    { 135, "Tonvane 5S (Torqline III)" },
    { 136, "Tonvane 6S (Torqline III)" },
    { 137, "Tonvane 8S (Torqline III)" },
    { 141, "Tonvane 3 Nano" },
    { 142, "Tonvane 4 Nano" },
    { 143, "Tonvane 5 Nano" },
    { 144, "Tonvane 6 Nano" },
    { 145, "Tonvane 8 Nano" },
    { 147, "Tonvane 3X" },
    { 148, "Tonvane 4X" },
    { 149, "Tonvane 5X" },
    { 150, "Tonvane 6X" },
    { 151, "Tonvane 8X" },
    { 156, "Kestrom M+" },
    { 161, "Kestrom X+" },
    { 170, "Kestrom B+" },
    { 176, "QelvoPro G2" },
    { 177, "QelvoEx G2" },
    { 179, "KestromNano" },
    { 186, "Kestrom Air" },
    { 2048, "Murvox" },
    { 2049, "Murvox Pro" },
};

// In a pattern '*' stands for any run of characters and '?' for exactly one, so "*kestrom?m*" fits
// "kestrom m" and "kestrom-m" but not "kestromm".
struct NamePattern
{
    const char* pattern;
    int id;
    const char* unless = nullptr; // a name that also matches this goes on to the next row
};

// Order matters: specific names come before their prefixes.
constexpr NamePattern deviceNamePatterns[] = {
    { "*qelvo pro xs*", 130 },
    { "*qelvo pro x*", 94 },
    { "*qelvo?pro?g2*", 176 },
    { "*qelvo?ex*g2*", 177 },
    { "*qelvo pro*", 79 },
    { "*qelvo ex*", 89 },
    { "*kestrom?m+*", 156 },
    { "*kestrom?m*", 117 },
    { "*kestrom?x+*", 161 },
    { "*kestrom?x*", 118 },
    { "*kestrom?b+*", 170 },
    { "*kestrom?air*", 186 },
    { "*kestromnano*", 179 },
    { "*hex?dec*", 81 },
    { "*padlink*", 26, "*padlink*pro*" },
    { "*tonvane?3x*", 147 },
    { "*tonvane?4x*", 148 },
    { "*tonvane?5x*", 149 },
    { "*tonvane?6x*", 150 },
    { "*tonvane?8x*", 151 },
    { "*tonvane?3s?vst*", 133 },
    { "*tonvane?3s?(tl?iii)*", 133 },
    { "*tonvane?4s?vst*", 134 },
    { "*tonvane?4s?(tl?iii)*", 134 },
    { "*tonvane?5s?vst*", 135 },
    { "*tonvane?5s?(tl?iii)*", 135 },
    { "*tonvane?6s?vst*", 136 },
    { "*tonvane?6s?(tl?iii)*", 136 },
    { "*tonvane?8s?vst*", 137 },
    { "*tonvane?8s?(tl?iii)*", 137 },
    { "*tonvane?3s*", 111 },
    { "*tonvane?4s*", 112 },
    { "*tonvane?5s*", 113 },
    { "*tonvane?6s*", 114 },
    { "*tonvane?8s*", 126 },
    { "*tonvane?3?mini*", 108 },
    { "*tonvane?4?mini*", 109 },
    { "*tonvane?3?nano*", 141 },
    { "*tonvane?4?nano*", 142 },
    { "*tonvane?5?nano*", 143 },
    { "*tonvane?6?nano*", 144 },
    { "*tonvane?8?nano*", 145 },
    { "*ton?vane?3*", 101 },
    { "*ton?vane?4*", 102 },
    { "*ton?vane?5*", 103 },
    { "*ton?vane?6*", 104 },
    { "*ton?vane?8*", 125 },
    { "*qorza*", 49 },
    { "*mixvane pro*", 49 },
    { "*murvox?pro*", 2049 },
    { "*murvox*", 2048 },
};

// Letter case is ignored on both sides, so rules written with capitals, such as "*Murvox?v*",
// still fit lower-cased file names.
bool matches (const juce::String& name, const char* pattern) { return name.matchesWildcard (pattern, true); }

bool matchesAny (const juce::String& name, std::initializer_list<const char*> patterns)
{
    for (auto* pattern : patterns)
        if (matches (name, pattern))
            return true;
    return false;
}

// Only the models 94, 130, 182 and 183 erase with 0x71.
constexpr std::array<juce::uint8, 200> makeEraseBytes()
{
    std::array<juce::uint8, 200> bytes{};
    for (auto& b : bytes)
        b = 0x70;
    bytes[94] = bytes[130] = bytes[182] = bytes[183] = 0x71;
    return bytes;
}

constexpr auto eraseBytes = makeEraseBytes();
} // namespace

// Delegates to isKnownProduct, so a default-constructed ProductId, which holds unknownProductId,
// is not known.
bool ProductId::isKnown() const { return isKnownProduct (id); }

juce::String productName (int productId)
{
    for (auto& product : productNames)
        if (product.id == productId)
            return product.name;
    return "Unknown";
}

ProductId productIdFromDeviceName (const juce::String& deviceName)
{
    // Lower-cased and trimmed once, so the patterns need only lower case; e.g. " Qelvo Pro XS MIDI
    // 1 " becomes "qelvo pro xs midi 1" and fits the first row, giving 130.
    const auto name = deviceName.toLowerCase().trim();

    // The first fitting row wins: "qelvo pro xs" also fits "*qelvo pro x*" and "*qelvo pro*", so
    // those rows placed above it would turn 130 into 94 or 79. An unless pattern only sends the
    // name on down the table, so "padlinks pro" skips the padlink row and, fitting no later row,
    // ends unknown.
    for (auto& row : deviceNamePatterns)
        if (matches (name, row.pattern) && (row.unless == nullptr || !matches (name, row.unless)))
            return row.id;

    return unknownProductId;
}

bool isKnownProduct (int productId) { return productId != unknownProductId; }

bool firmwareFileMatchesProduct (juce::String fileName, int productId)
{
    // The keyboards with and without VST and Torqline III share a family name.
    const auto isSpecialKeyboardFile = [&fileName] {
        // Fits names such as "tonvane_3s_vst_x" or "tonvane_5s_torqline_iii_x": each '?' takes the
        // one character between words, and the digit is not compared.
        return matchesAny (fileName, { "*tonvane??s?vst?*", "*tonvane??s?torqline?iii?*" });
    };

    // Ids that share a file rule share a case; an id with no case, unknownProductId among them,
    // accepts every name.
    switch (productId)
    {
        case 26:
            return matchesAny (fileName, { "*padlink?v*", "*padlinks?v*" });
        case 49:
            return matches (fileName, "*qorza_*");
        case 79:
        case 89:
            return matches (fileName, "*qelvo_pro_ex_*");
        case 81:
            return matches (fileName, "*hex_deck_*");
        case 94:
            return matches (fileName, "*qelvo_pro_x_*");
        case 108:
        case 109:
            return matches (fileName, "*tonvane???mini*");
        case 110:
        case 111:
        case 112:
        case 113:
        case 114:
        case 126:
            return !isSpecialKeyboardFile() && matches (fileName, "*tonvane??s?*");
        case 117:
            return matches (fileName, "*kestrom_m_*");
        case 118:
            return matches (fileName, "*kestrom_x_*");
        case 130:
            return matches (fileName, "*qelvo_pro_xs_*");
        case 133:
        case 134:
        case 135:
        case 136:
        case 137:
            // Each of the five accepts any VST or Torqline III keyboard file, whatever its digit.
            return isSpecialKeyboardFile();
        case 147:
        case 148:
        case 149:
        case 150:
        case 151:
            return matches (fileName, "*tonvane_*x_*");
        case 156:
            return matches (fileName, "*kestrom_m+_*");
        case 161:
            return matches (fileName, "*kestrom_x+_*");
        case 176:
        case 177:
            return matches (fileName, "*qelvoprog2_qelvoexg2_*");
        case 179:
            return matches (fileName, "*kestrom_nano_*");
        case 186:
            return matches (fileName, "*kestrom_air_*");
        case 2048:
            return matches (fileName, "*Murvox?v*");
        case 2049:
            return matches (fileName, "*Murvox?Pro?v*");
        default:
            return true;
    }
}

int upgradeFamilyCode (int productId)
{
    // Groups ids under one code, e.g. 26 and 81 both give 85, and 110 to 114 and 126 give 110;
    // every other id, unknown ones too, is its own code.
    switch (productId)
    {
        case 26:
        case 81:
            return 85;
        case 79:
        case 89:
            return 79;
        case 110:
        case 111:
        case 112:
        case 113:
        case 114:
        case 126:
            return 110;
        case 176:
        case 177:
            return 176;
        default:
            return productId;
    }
}

juce::uint8 ProductEraseByteTable::operator[] (int productId) const
{
    // Negative ids and ids of 200 or more, e.g. 2048, never index eraseBytes.
    if (productId < 0 || productId >= (int)eraseBytes.size())
        return 0x70;
    return eraseBytes[(size_t)productId];
}

} // namespace zelvik
