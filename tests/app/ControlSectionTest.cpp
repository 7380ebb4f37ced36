/*
 * Tests ControlSection, the panel of mappable buttons, each paired with a caption label, using the
 * shared editor state fixture. Children are reached by position: the button for id n is child 2(n
 * − 1) and its label is the next child. The helpers therefore depend on the section adding each
 * button just before its label, in id order. The tests cover fixed placement, hit-testing where
 * children overlap, styling, label texts derived from the current mode and layer, and how refresh
 * rebinds the buttons to a new mapping while keeping the toggled selection.
 */
#include "app/ControlSection.h"

#include "EditorTestSupport.h"

using namespace editor;

namespace
{

using ControlSectionTest = EditorStateTest;

MappableButton& buttonOf (ControlSection& section, int id)
{
    // Id 1 is child 0 and id 42 is child 82. The reference dynamic_cast throws std::bad_cast when
    // the child has another type, which fails the test.
    return dynamic_cast<MappableButton&> (*section.getChildComponent (2 * (id - 1)));
}

juce::Label& labelOf (ControlSection& section, int id)
{
    // The label follows its button: id 25 is child 49.
    return dynamic_cast<juce::Label&> (*section.getChildComponent (2 * (id - 1) + 1));
}

// Expected rectangles for one control. Each label is 67 wide and starts 23 left of its 22-wide
// button, so both are centred alike: id 1's button is at x 78 and its label at 55. The label's top
// is one row below the button's bottom (52 + 23 = 75, label at 76).
struct Placement
{
    int id;
    juce::Rectangle<int> button, label;
};

// The hardware's arrangement, as the layout table gives it.
const Placement placements[] = {
    { 1, { 78, 52, 22, 23 }, { 55, 76, 67, 14 } },      { 2, { 129, 52, 22, 23 }, { 106, 76, 67, 14 } },
    { 3, { 180, 52, 22, 23 }, { 157, 76, 67, 14 } },    { 4, { 78, 96, 22, 23 }, { 55, 120, 67, 14 } },
    { 5, { 129, 96, 22, 23 }, { 106, 120, 67, 14 } },   { 6, { 180, 96, 22, 23 }, { 157, 120, 67, 14 } },
    { 7, { 292, 40, 42, 42 }, { 279, 83, 67, 14 } },    { 8, { 367, 40, 42, 42 }, { 354, 83, 67, 14 } },
    { 9, { 442, 40, 42, 42 }, { 429, 83, 67, 14 } },    { 10, { 517, 40, 42, 42 }, { 504, 83, 67, 14 } },
    { 11, { 592, 40, 42, 42 }, { 579, 83, 67, 14 } },   { 12, { 667, 40, 42, 42 }, { 654, 83, 67, 14 } },
    { 13, { 742, 40, 42, 42 }, { 729, 83, 67, 14 } },   { 14, { 817, 40, 42, 42 }, { 804, 83, 67, 14 } },
    { 15, { 892, 40, 42, 42 }, { 879, 83, 67, 14 } },   { 16, { 303, 224, 22, 52 }, { 280, 277, 67, 14 } },
    { 17, { 378, 224, 22, 52 }, { 355, 277, 67, 14 } }, { 18, { 453, 224, 22, 52 }, { 430, 277, 67, 14 } },
    { 19, { 528, 224, 22, 52 }, { 505, 277, 67, 14 } }, { 20, { 603, 224, 22, 52 }, { 580, 277, 67, 14 } },
    { 21, { 678, 224, 22, 52 }, { 655, 277, 67, 14 } }, { 22, { 753, 224, 22, 52 }, { 730, 277, 67, 14 } },
    { 23, { 828, 224, 22, 52 }, { 805, 277, 67, 14 } }, { 24, { 903, 224, 22, 52 }, { 880, 277, 67, 14 } },
    { 25, { 266, 215, 22, 23 }, { 243, 239, 67, 14 } }, { 26, { 266, 265, 22, 23 }, { 243, 289, 67, 14 } },
    { 27, { 341, 215, 22, 23 }, { 318, 239, 67, 14 } }, { 28, { 341, 265, 22, 23 }, { 318, 289, 67, 14 } },
    { 29, { 416, 215, 22, 23 }, { 393, 239, 67, 14 } }, { 30, { 416, 265, 22, 23 }, { 393, 289, 67, 14 } },
    { 31, { 491, 215, 22, 23 }, { 468, 239, 67, 14 } }, { 32, { 491, 265, 22, 23 }, { 468, 289, 67, 14 } },
    { 33, { 566, 215, 22, 23 }, { 543, 239, 67, 14 } }, { 34, { 566, 265, 22, 23 }, { 543, 289, 67, 14 } },
    { 35, { 641, 215, 22, 23 }, { 618, 239, 67, 14 } }, { 36, { 641, 265, 22, 23 }, { 618, 289, 67, 14 } },
    { 37, { 716, 215, 22, 23 }, { 693, 239, 67, 14 } }, { 38, { 716, 265, 22, 23 }, { 693, 289, 67, 14 } },
    { 39, { 791, 215, 22, 23 }, { 768, 239, 67, 14 } }, { 40, { 791, 265, 22, 23 }, { 768, 289, 67, 14 } },
    { 41, { 866, 215, 22, 23 }, { 843, 239, 67, 14 } }, { 42, { 866, 265, 22, 23 }, { 843, 289, 67, 14 } },
};

} // namespace

TEST_F (ControlSectionTest, EveryChildSitsAtItsFixedRectangleWhateverTheSectionsSize)
{
    ControlSection section;
    ASSERT_EQ (section.getNumChildComponents(), 2 * numControls);
    // The placement table has one row per control.
    ASSERT_EQ (std::size (placements), (size_t)numControls);

    // A 10 × 10 section and a 2000 × 1500 one leave every rectangle as at the default size, so the
    // layout does not scale.
    for (auto size : { juce::Rectangle<int> (0, 0, 989, 488), juce::Rectangle<int> (0, 0, 10, 10),
                       juce::Rectangle<int> (0, 0, 2000, 1500) })
    {
        section.setBounds (size);
        for (auto& p : placements)
        {
            SCOPED_TRACE ("id " + juce::String (p.id) + " in " + size.toString());
            // Each button's own id equals the id used to find it, which confirms the index
            // arithmetic in buttonOf.
            EXPECT_EQ (buttonOf (section, p.id).getId(), p.id);
            EXPECT_EQ (buttonOf (section, p.id).getBounds(), p.button);
            EXPECT_EQ (labelOf (section, p.id).getBounds(), p.label);
        }
    }
}

// getComponentAt returns the topmost child at a point, and children added later lie on top.
TEST_F (ControlSectionTest, WhereChildrenOverlapTheLaterBuiltOneTakesTheClick)
{
    ControlSection section;
    section.setBounds (0, 0, 989, 488);
    section.setVisible (true);

    // (305, 245) lies inside fader 16's button (x 303–324, y 224–275) and inside label 25 (x
    // 243–309, y 239–252). The label was added later.
    EXPECT_EQ (section.getComponentAt (305, 245), &labelOf (section, 25)) << "label 25 over fader 16";
    // (284, 280) lies inside button 26 (x 266–287, y 265–287) and inside fader 16's label (x
    // 280–346, y 277–290).
    EXPECT_EQ (section.getComponentAt (284, 280), &buttonOf (section, 26)) << "button 26 over fader 16's label";
    // x 310 is past label 25's right edge, so only fader 16 covers this point.
    EXPECT_EQ (section.getComponentAt (310, 250), &buttonOf (section, 16));
}

TEST_F (ControlSectionTest, BuildsStyledLabelsAndColouredButtons)
{
    ControlSection section;
    EXPECT_EQ (section.getName(), "ControlSection");

    for (int id = 1; id <= numControls; ++id)
    {
        SCOPED_TRACE (id);
        auto& button = buttonOf (section, id);
        EXPECT_TRUE (button.isVisible());
        EXPECT_TRUE (button.getButtonText().isEmpty());
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff666688));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffd0ffff));

        auto& label = labelOf (section, id);
        EXPECT_TRUE (label.isVisible());
        // Every label carries the same name, "new label", so names cannot tell labels apart.
        EXPECT_EQ (label.getName(), "new label");
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 15.0f);
        EXPECT_FALSE (label.getFont().isBold() || label.getFont().isItalic());
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (label.isEditableOnSingleClick() || label.isEditableOnDoubleClick());
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colour (0x0affffff));
    }
}

// Buttons show a note name with its octave, knobs show "CC" and the controller number in decimal,
// and faders show "PB." and the channel byte plus one. For example, 0x10 gives CC16, 0x0C gives
// CC12, and channel byte 8 gives PB.9.
TEST_F (ControlSectionTest, LabelsShowEachControlsMessageInTheCurrentModeAndLayer)
{
    struct Case
    {
        int id;
        const char* text; // "cubase", layer 0, factory block
    };
    const Case cases[] = {
        { 1, " G(6)" },  // button, note 0x5B
        { 25, " E(0)" }, // button, note 0x10
        { 7, "CC16" },   // knob, controller 0x10
        { 15, "CC12" },  // knob, controller 0x0C
        { 16, "PB.1" },  // fader, channel byte 0
        { 17, "PB.2" },  // fader, channel byte 1
        { 24, "PB.9" },  // fader, channel byte 8
    };

    ControlSection section;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (labelOf (section, c.id).getText(), c.text);
    }

    // A second section is built after the switch to Pro Tools, and every one of its labels reads
    // N/A.
    setMode (ControlMode::proTools);
    ControlSection proTools;
    for (int id = 1; id <= numControls; ++id)
        EXPECT_EQ (labelOf (proTools, id).getText(), "N/A") << id;
}

TEST_F (ControlSectionTest, RefreshBindsTheButtonsToTheNewCurrentMapping)
{
    ControlSection section;
    // This copy of the cubase mapping is taken before the mode switch. It is used later to show
    // that the button writes to the new mapping and not to this one.
    auto cubase = model().getMapping();
    const auto cubaseValue = cubase.getControl (3).getProperty (MappingIds::value);

    setMode (ControlMode::userDefine);
    // refresh reads the current mapping again after the switch, so fader 16 takes its User Define
    // meaning.
    section.refresh();
    EXPECT_EQ (labelOf (section, 16).getText(), "CC13") << "a User Define fader is a controller";

    // The value lands in the model's current mapping and in mapping image set 0, layer 0, and
    // label 3's text follows it. The earlier cubase copy keeps its old value.
    buttonOf (section, 3).setValue (42);
    EXPECT_EQ ((int)model().getMapping().getControl (3).getProperty (MappingIds::value), 42);
    EXPECT_EQ (cubase.getControl (3).getProperty (MappingIds::value), cubaseValue);
    EXPECT_EQ (mappingImage[0][0][blockNumberBytes + 2], 42);
    EXPECT_EQ (labelOf (section, 3).getText(), "F#(2)");
}

TEST_F (ControlSectionTest, SelectedButtonIsDrawnWithTheSelectionFillAfterARefresh)
{
    ControlSection section;
    section.setBounds (0, 0, 989, 488);
    auto& selected = buttonOf (section, 30);
    // The state is set without notification, so only the button's own toggle changes before the
    // refresh.
    selected.setToggleState (true, juce::dontSendNotification);

    section.refresh();
    EXPECT_TRUE (selected.getToggleState()) << "a refresh keeps the selection";

    // The look-and-feel fills an unfocused button with its colour at 0.9 of its saturation.
    const auto centreColour = [&section] (int id)
    {
        auto& b = buttonOf (section, id);
        // Snapshots just the button's rectangle from the section and reads its centre, away from
        // the edges.
        auto snapshot = section.createComponentSnapshot (b.getBounds());
        return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2);
    };
    // The selected button's fill comes from its buttonOnColourId, 0xff666688, which the styling
    // test checks.
    EXPECT_TRUE (nearColour (centreColour (30), juce::Colour (0xff666688).withMultipliedSaturation (0.9f)));

    // Button 31 is not toggled, so its fill comes from its buttonColourId and must differ from the
    // selection fill.
    auto& other = buttonOf (section, 31);
    EXPECT_TRUE (nearColour (centreColour (31),
                             other.findColour (juce::TextButton::buttonColourId).withMultipliedSaturation (0.9f)));
    EXPECT_FALSE (nearColour (centreColour (31), juce::Colour (0xff666688).withMultipliedSaturation (0.9f)));
}
