// What the upgrader knows about the maker's models: product ids and names,
// recognising a model by its MIDI port name, which firmware files fit it, and
// the bytes that the upgrade protocol takes from the model.
#pragma once

#include <juce_core/juce_core.h>

namespace zelvik
{

// Means "no model we know".
inline constexpr int unknownProductId = 2000;

// A product id as a value. Converts from a plain id.
class ProductId
{
public:
    constexpr ProductId() = default;
    constexpr ProductId (int productId) : id (productId) {}

    constexpr bool isUnknown() const { return id == unknownProductId; }
    bool isKnown() const;
    constexpr int getId() const { return id; }

    constexpr bool operator== (const ProductId& other) const { return id == other.id; }
    constexpr bool operator!= (const ProductId& other) const { return id != other.id; }

private:
    int id = unknownProductId;
};

// The model's display name; "Unknown" for any id without one.
juce::String productName (int productId);

// The model a MIDI port name belongs to, by ordered wildcard patterns; unknown
// when none matches. Letter case and surrounding blanks do not count.
ProductId productIdFromDeviceName (const juce::String& deviceName);

// Every id but unknownProductId counts as known, also ids without a name.
bool isKnownProduct (int productId);

// Whether a firmware file may be written to the model. fileName comes without
// its extension, lower-cased and trimmed. Models without a rule accept any name.
bool firmwareFileMatchesProduct (juce::String fileName, int productId);

// The family code that the enter-upgrade message carries.
int upgradeFamilyCode (int productId);

// The erase command's argument byte, looked up as productEraseBytes[productId].
// Models outside the maker's table of ids 0..199 (the 2048 family, the
// unknown id) get 0x70, the value of every ordinary model in that table.
struct ProductEraseByteTable
{
    juce::uint8 operator[] (int productId) const;
};

inline constexpr ProductEraseByteTable productEraseBytes{};

} // namespace zelvik
