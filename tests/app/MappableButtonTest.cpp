/*
 * Exercises MappableButton, which binds to a mapping control node through setControlTree and reads
 * id, kind and value from that shared node rather than a copy. Its message text comes from the
 * current block of the mapping image and depends on mode, control kind and the block's
 * message-type byte. The text is a note name, CCn, PC.n, PB.channel, nothing, or "N/A" in
 * proTools. The text goes to a linked label if one is set, and otherwise becomes the button text.
 * setChannel and setValue write both the block byte and the node, and do nothing when the id is
 * not a valid control.
 */
#include "app/MappableButton.h"

#include "EditorState.h"

namespace
{

using MappableButtonTest = EditorStateTest;

juce::ValueTree controlOf (int id) { return KestromPlus::getInstance()->getMapping().getControl (id); }

} // namespace

TEST_F (MappableButtonTest, BeforeBindingHasNoIdValueZeroAndTheLightBlueOnFill)
{
    MappableButton button ("b");
    EXPECT_EQ (button.getName(), "b");
    // An unbound button reports id -1 and value 0.
    EXPECT_EQ (button.getId(), -1);
    EXPECT_EQ (button.getValue(), 0);
    EXPECT_EQ (button.getKind(), ControlKind (ControlKind::button));
    // The on-colour and a custom look-and-feel are set at construction, before any binding.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xffadd8e6));
    EXPECT_NE (&button.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
}

TEST_F (MappableButtonTest, BindingReadsIdKindAndValueFromTheControlNode)
{
    struct Case
    {
        int id;
        int kind;
    };
    // Ids 1 and 42 are buttons, 7 is a knob and 24 is a fader in the mapping.
    for (auto c : { Case{ 1, ControlKind::button }, Case{ 7, ControlKind::knob }, Case{ 24, ControlKind::fader },
                    Case{ 42, ControlKind::button } })
    {
        SCOPED_TRACE (c.id);
        MappableButton button ("b");
        auto control = controlOf (c.id);
        button.setControlTree (control);
        EXPECT_EQ (button.getId(), c.id);
        EXPECT_EQ (button.getKind(), ControlKind (c.kind));

        control.setProperty (MappingIds::value, 77, nullptr);
        EXPECT_EQ (button.getValue(), 77) << "the button shares the node, it does not copy it";
    }

    MappableButton unbound ("b");
    // A node without a kind still gives its id, but its kind reads as -1.
    unbound.setControlTree (juce::ValueTree ("control").setProperty (MappingIds::id, 99, nullptr));
    EXPECT_EQ (unbound.getId(), 99);
    EXPECT_EQ (unbound.getKind(), ControlKind (-1));
}

TEST_F (MappableButtonTest, MessageTextFollowsModeAndMessageTypeOfTheCurrentBlock)
{
    struct Case
    {
        int mode;
        int id;
        int buttonType; // byte 92
        int channelByte;
        int number;
        const char* text;
    };
    // Note names follow number / 12 - 1 for the octave and number % 12 for the name. For example,
    // 60 gives C(4), 127 gives G(9) and 70 gives A#(4). One-letter names get a leading space. PB
    // shows the channel byte plus one, so byte 3 gives PB.4 and byte 15 gives PB.16.
    const Case cases[] = {
        { ControlMode::userDefine, 1, noteMessageType, 0, 60, " C(4)" },
        { ControlMode::userDefine, 1, noteMessageType, 0, 127, " G(9)" },
        { ControlMode::userDefine, 1, noteMessageType, 0, 128, "" }, // past the note names
        { ControlMode::userDefine, 1, noteMessageType, 0, 255, "" },
        { ControlMode::userDefine, 2, controllerMessageType, 0, 7, "CC7" },
        { ControlMode::userDefine, 25, programMessageType, 0, 5, "PC.5" },
        { ControlMode::userDefine, 7, programMessageType, 0, 5, "CC5" }, // knobs are controllers
        { ControlMode::userDefine, 16, noteMessageType, 3, 13, "CC13" }, // so are faders in User Define
        { ControlMode::cubase, 16, noteMessageType, 3, 13, "PB.4" },     // channel, not number
        { ControlMode::live, 24, noteMessageType, 15, 0, "PB.16" },
        { ControlMode::cubase, 15, programMessageType, 0, 12, "CC12" },
        { ControlMode::cubase, 42, programMessageType, 0, 0, "PC.0" },
        { ControlMode::live, 6, noteMessageType, 0, 70, "A#(4)" },
        { ControlMode::cubase, 3, 0, 0, 60, "" }, // no known type
        { ControlMode::proTools, 1, noteMessageType, 0, 60, "N/A" },
        { ControlMode::proTools, 7, controllerMessageType, 0, 60, "N/A" },
        { ControlMode::proTools, 16, noteMessageType, 3, 60, "N/A" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " / id " + juce::String (c.id) + " / " + juce::String (c.number));
        setMode (c.mode);
        // controlIndex turns the id into the offset used inside the per-control channel and number
        // arrays of the block.
        const auto index = (size_t)controlIndex (c.id);
        // There is one type byte per block, not per control, so it is rewritten for every row.
        currentBlock()[blockButtonTypeByte] = (std::uint8_t)c.buttonType;
        currentBlock()[blockChannelBytes + index] = (std::uint8_t)c.channelByte;
        currentBlock()[blockNumberBytes + index] = (std::uint8_t)c.number;

        MappableButton button ("b");
        button.setControlTree (controlOf (c.id));
        EXPECT_EQ (button.getMessageText(), juce::String::fromUTF8 (c.text));
        // No label is linked, so the same text lands on the button itself.
        EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 (c.text)) << "no label: the button shows it";
    }
}

TEST_F (MappableButtonTest, LinkedLabelShowsTheCurrentLayersByteNotTheNodesValue)
{
    juce::Label label;
    MappableButton button ("b");
    button.setLabel (&label);
    EXPECT_TRUE (label.getText().isEmpty()) << "linking alone shows nothing";

    button.setControlTree (controlOf (7)); // knob; factory number 0x10 on layer 0, 0x1C on the others
    EXPECT_EQ (label.getText(), "CC16");
    EXPECT_EQ (button.getButtonText(), "b") << "the button's own text stays";

    // Layer 2's factory byte is 0x1C, so the label shows CC28 while getValue still returns the
    // node's 16.
    currentLayer = 2;
    button.update();
    EXPECT_EQ (label.getText(), "CC28");
    EXPECT_EQ (button.getValue(), 16);
}

TEST_F (MappableButtonTest, UnboundButtonShowsNoMessageOutsideProTools)
{
    MappableButton button ("b");
    // An unbound button in the fixture's mode shows an empty text.
    button.update();
    EXPECT_EQ (button.getButtonText(), "");

    setMode (ControlMode::proTools);
    button.update();
    // proTools shows "N/A" even without a binding.
    EXPECT_EQ (button.getButtonText(), "N/A");
}

TEST_F (MappableButtonTest, SetChannelAndSetValueWriteTheCurrentBlockAndTheNode)
{
    currentLayer = 1;
    juce::Label label;
    MappableButton fader ("b");
    fader.setLabel (&label);
    auto control = controlOf (17);
    fader.setControlTree (control);
    const auto index = (size_t)controlIndex (17);
    // The whole image is snapshotted so the test can prove that only the two targeted bytes
    // change.
    const auto before = mappingImage;

    fader.setChannel (16);
    // In the fixture's mode, the block is mappingImage[1][layer]. The byte is zero-based, so
    // channel 16 is stored as 15, while the node keeps 16.
    EXPECT_EQ (mappingImage[1][1][blockChannelBytes + index], 15);
    EXPECT_EQ ((int)control.getProperty (MappingIds::chan), 16);
    EXPECT_EQ (label.getText(), "PB.16");

    fader.setValue (100);
    EXPECT_EQ (mappingImage[1][1][blockNumberBytes + index], 100);
    EXPECT_EQ ((int)control.getProperty (MappingIds::value), 100);
    EXPECT_EQ (fader.getValue(), 100);

    auto expected = before;
    expected[1][1][blockChannelBytes + index] = 15;
    expected[1][1][blockNumberBytes + index] = 100;
    EXPECT_EQ (mappingImage, expected) << "no other byte, layer or set changes";

    // The node has no layers: it keeps the last value written on any layer.
    currentLayer = 2;
    fader.setChannel (3);
    // Channel 3 is stored as 2 on layer 2, and layer 1's 15 is left alone.
    EXPECT_EQ (mappingImage[1][2][blockChannelBytes + index], 2);
    EXPECT_EQ (mappingImage[1][1][blockChannelBytes + index], 15);
    EXPECT_EQ ((int)control.getProperty (MappingIds::chan), 3);

    // User Define edits go to set 0.
    setMode (ControlMode::userDefine);
    currentLayer = 0;
    MappableButton button ("b");
    button.setControlTree (controlOf (1));
    button.setValue (60);
    EXPECT_EQ (mappingImage[0][0][blockNumberBytes + 0], 60);
    // Set 1 keeps its factory byte, so the edit reached only set 0.
    EXPECT_EQ (mappingImage[1][0][blockNumberBytes + 0], factoryDefaultBlocks[0][blockNumberBytes + 0]);
    EXPECT_EQ ((int)controlOf (1).getProperty (MappingIds::value), 60);
    // With no label, the new note 60 shows on the button as " C(4)".
    EXPECT_EQ (button.getButtonText(), " C(4)");
}

TEST_F (MappableButtonTest, ButtonWithoutAValidControlIdWritesNothing)
{
    const auto before = mappingImage;

    MappableButton unbound ("b");
    unbound.setChannel (5);
    unbound.setValue (5);
    EXPECT_EQ (mappingImage, before);

    // Ids 0, 43 and -1 are outside the mapping. Neither the image nor the stray node may change
    // for them.
    for (auto id : { 0, 43, -1 })
    {
        SCOPED_TRACE (id);
        juce::ValueTree stray ("control");
        stray.setProperty (MappingIds::id, id, nullptr)
            .setProperty (MappingIds::chan, 1, nullptr)
            .setProperty (MappingIds::value, 0, nullptr);
        MappableButton button ("b");
        button.setControlTree (stray);
        button.setChannel (5);
        button.setValue (5);
        EXPECT_EQ (mappingImage, before);
        EXPECT_EQ ((int)stray.getProperty (MappingIds::chan), 1);
        EXPECT_EQ ((int)stray.getProperty (MappingIds::value), 0);
    }

    MappableButton missing ("b"); // a mapping that lacks the control
    missing.setControlTree (juce::ValueTree());
    // An invalid tree yields id 0, unlike the -1 of a button never bound, and the writes are still
    // ignored.
    EXPECT_EQ (missing.getId(), 0);
    missing.setChannel (5);
    missing.setValue (5);
    EXPECT_EQ (mappingImage, before);
}
