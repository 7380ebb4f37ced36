// ".routa" files: the XML of one "map" tree.
#include "device/KestromPlusImpl.h"

#include "common/OutsideXml.h"
#include "common/RegularFile.h"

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
// the editor a control for every button. (A repeated attribute never gets here: the reader refuses it.)
bool isMappingThisProgramWrites (const juce::ValueTree& tree)
{
    if (tree.getType() != MappingIds::map || tree.getNumChildren() != 1)
        return false;

    const auto controls = tree.getChild (0);
    if (controls.getType() != MappingIds::controls || controls.getNumChildren() != numControls)
        return false;

    std::bitset<numControls> seen;

    for (const auto& control : controls)
    {
        if (control.getType() != MappingIds::control || control.getNumChildren() != 0)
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

// The loaded tree rebuilt with only what this program writes: "mode" and "name" first, the controls with "id",
// "kind", "chan" and "value" in the file's order. Nothing else a file carries reaches the settings file.
juce::ValueTree rebuildWithKnownAttributes (const juce::ValueTree& loaded, ControlMode mode)
{
    juce::ValueTree map (MappingIds::map);
    map.setProperty (MappingIds::mode, mode.getIdString(), nullptr);
    map.setProperty (MappingIds::name, mode.getDisplayName(), nullptr);

    juce::ValueTree controls (MappingIds::controls);
    for (const auto& control : loaded.getChild (0))
    {
        juce::ValueTree kept (MappingIds::control);
        for (int i = 0; i < control.getNumProperties(); ++i)
            if (const auto name = control.getPropertyName (i); name == MappingIds::id || name == MappingIds::kind ||
                                                               name == MappingIds::chan || name == MappingIds::value)
                kept.setProperty (name, control.getProperty (name), nullptr);

        controls.appendChild (kept, nullptr);
    }

    map.appendChild (controls, nullptr);
    return map;
}

} // namespace

juce::Result KestromPlus::saveMapping (const juce::File& file)
{
    const auto xml = impl->currentMap.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("Could not save current mapping to disk");

    // Header with a blank line after it, CRLF line ends, no DTD.
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    juce::MemoryOutputStream text;
    xml->writeTo (text, format);

    // Only a new file or a regular one (also behind a link) is replaced, and whole or not at all: a folder or
    // anything else in the way stays as it was.
    if (!regularfile::write (file, text.getData(), text.getDataSize()))
        return juce::Result::fail ("Failed to write mapping file");

    return juce::Result::ok();
}

juce::Result KestromPlus::loadMapping (const juce::File& file)
{
    // Read from the one opened file, only if it is a regular one (a FIFO would block the editor), and at most one
    // byte past the limit, so a larger file is refused unread. Expat parses it: JUCE's parser can hang or read past
    // the end of hostile text, and a DOCTYPE or an entity of its own is refused.
    const auto bytes = regularfile::read (file, mappingFileSizeLimit + 1);
    if (!bytes.has_value() || bytes->getSize() > mappingFileSizeLimit)
        return juce::Result::fail (couldNotLoad);

    const auto xml = outsidexml::parse (bytes->getData(), bytes->getSize(), mappingFileSizeLimit);
    if (xml == nullptr || !holdsOnlyElements (*xml))
        return juce::Result::fail (couldNotLoad);

    const auto parsed = juce::ValueTree::fromXml (*xml);
    if (!isMappingThisProgramWrites (parsed))
        return juce::Result::fail (couldNotLoad);

    // Stored under the exact id string of the mode it resolves to, so it takes the place of that mode's mapping
    // and stays reachable, whatever letter case (or absence) the file's "mode" had.
    const auto mode = Mapping (parsed).getMode();
    auto tree = rebuildWithKnownAttributes (parsed, mode);
    const Mapping loaded (tree);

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
