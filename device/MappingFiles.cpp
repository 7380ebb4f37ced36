// ".routa" files: the XML of one "map" tree.
#include "device/KestromPlusImpl.h"

#include <bitset>

namespace
{

const char* const couldNotLoad = "Could not load mapping data";

// Only the plain decimal text this program writes: no sign, blank or leading zero, which JUCE's conversions would
// read differently (a control's "id" is matched as text).
bool isSmallDecimal (const juce::var& value, int lo, int hi)
{
    if (!value.isString())
        return false;

    const auto text = value.toString();
    const auto number = text.getIntValue();
    return text.length() <= 3 && text == juce::String (number) && inRange (number, lo, hi);
}

bool hasRepeatedPropertyNames (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        for (int j = i + 1; j < tree.getNumProperties(); ++j)
            if (tree.getPropertyName (i) == tree.getPropertyName (j))
                return true;

    return false;
}

// Value trees have no text nodes, so a document with text outside attributes is no mapping.
bool holdsOnlyElements (const juce::XmlElement& element)
{
    if (element.isTextElement())
        return false;

    for (const auto* child : element.getChildIterator())
        if (!holdsOnlyElements (*child))
            return false;

    return true;
}

// A "map" with exactly one "controls" child holding the 42 controls, ids 1 to 42 once each, channels 1 to 16 and
// numbers 0 to 127 as decimal text: the only trees whose bytes are safe to put into a SysEx block, and that leave
// the editor a control for every button.
bool isMappingThisProgramWrites (const juce::ValueTree& tree)
{
    if (tree.getType() != MappingIds::map || tree.getNumChildren() != 1 || hasRepeatedPropertyNames (tree))
        return false;

    const auto controls = tree.getChild (0);
    if (controls.getType() != MappingIds::controls || controls.getNumChildren() != numControls ||
        hasRepeatedPropertyNames (controls))
        return false;

    std::bitset<numControls> seen;

    for (const auto& control : controls)
    {
        if (control.getType() != MappingIds::control || control.getNumChildren() != 0 ||
            hasRepeatedPropertyNames (control))
            return false;

        const auto& id = control.getProperty (MappingIds::id);
        if (!isSmallDecimal (id, 1, numControls) || !isSmallDecimal (control.getProperty (MappingIds::chan), 1, 16) ||
            !isSmallDecimal (control.getProperty (MappingIds::value), 0, 127))
            return false;

        const auto index = (size_t)controlIndex (id.toString().getIntValue());
        if (seen[index])
            return false;

        seen.set (index);
    }

    return seen.all();
}

// "mode" and "name" first, as in every mapping this program builds; other attributes keep their order.
void storeModeFirst (juce::ValueTree& map, ControlMode mode)
{
    juce::NamedValueSet others;
    for (int i = 0; i < map.getNumProperties(); ++i)
        if (const auto name = map.getPropertyName (i); name != MappingIds::mode && name != MappingIds::name)
            others.set (name, map.getProperty (name));

    map.removeAllProperties (nullptr);
    map.setProperty (MappingIds::mode, mode.getIdString(), nullptr);
    map.setProperty (MappingIds::name, mode.getDisplayName(), nullptr);

    for (const auto& property : others)
        map.setProperty (property.name, property.value, nullptr);
}

} // namespace

juce::Result KestromPlus::saveMapping (const juce::File& file)
{
    const auto xml = impl->currentMap.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("Could not save current mapping to disk");

    // Header with a blank line after it, CRLF line ends, no DTD; written to a temporary file that then replaces
    // the target, so a failed write leaves an existing file as it was.
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    if (!xml->writeTo (file, format))
        return juce::Result::fail ("Failed to write mapping file");

    return juce::Result::ok();
}

juce::Result KestromPlus::loadMapping (const juce::File& file)
{
    // Parsed from text, so a DOCTYPE cannot make the parser read other local files. A DOCTYPE is refused before
    // parsing: no mapping this program writes has one, and JUCE's parser overflows the stack on an entity that
    // refers to itself.
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return juce::Result::fail (couldNotLoad);

    const auto xml = juce::parseXML (text);
    if (xml == nullptr || !holdsOnlyElements (*xml))
        return juce::Result::fail (couldNotLoad);

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!isMappingThisProgramWrites (tree))
        return juce::Result::fail (couldNotLoad);

    // Stored under the exact id string of the mode it resolves to, so it takes the place of that mode's mapping
    // and stays reachable, whatever letter case (or absence) the file's "mode" had.
    const Mapping loaded (tree);
    const auto mode = loaded.getMode();
    storeModeFirst (tree, mode);

    auto& modes = impl->modesTree;
    const auto position = modes.indexOf (impl->findMapOfMode (mode));
    if (position >= 0)
        modes.removeChild (position, nullptr);
    modes.addChild (tree, position, nullptr);

    impl->setCurrentMode (mode);

    auto& block = mappingImage[(size_t)mappingSetOf (mode)][(size_t)currentLayer];
    for (int index = 0; index < numControls; ++index)
    {
        const auto control = loaded.getControl (index + 1);
        const int channel = control.getProperty (MappingIds::chan, 1);
        const int number = control.getProperty (MappingIds::value, 0);
        block[(size_t)(blockChannelBytes + index)] = (std::uint8_t) (channel - 1);
        block[(size_t)(blockNumberBytes + index)] = (std::uint8_t)number;
    }

    return juce::Result::ok();
}
