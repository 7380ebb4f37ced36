/*
 * Exercises MapComboBox on the shared editor fixture. fillFor rebuilds the box as 128 entries of
 * the form "n) name" with item ids n + 1, and keeps a parallel values array. It then selects the
 * first entry whose value equals the bound control node's value. Knobs and faders get unnamed
 * entries that all carry 0. Buttons get per-mode function names and carry their own index. The
 * mode, layer and id decide whether the box is enabled.
 */
#include "app/MapComboBox.h"

#include "app/MappableButton.h"

#include "EditorState.h"

namespace
{

using MapComboBoxTest = EditorStateTest;

// Returns the live mapping node, so a setProperty made through it is seen by a button already
// bound to the same id.
juce::ValueTree controlOf (int id) { return KestromPlus::getInstance()->getMapping().getControl (id); }

} // namespace

TEST_F (MapComboBoxTest, StartsEmptyAndUnnamed)
{
    MapComboBox box;
    EXPECT_TRUE (box.getName().isEmpty());
    EXPECT_EQ (box.getNumItems(), 0);
    EXPECT_TRUE (box.getValues().isEmpty());
    // With no selection, getSelectedValue falls back to 0 rather than reading the values array.
    EXPECT_EQ (box.getSelectedValue(), 0);
}

TEST_F (MapComboBoxTest, KnobGetsUnnamedEntriesThatAllCarryZero)
{
    MappableButton knob ("k");
    knob.setControlTree (controlOf (7)); // "cubase" value 16 from the factory block
    MapComboBox box;

    box.fillFor (knob);
    ASSERT_EQ (box.getNumItems(), 128);
    ASSERT_EQ (box.getValues().size(), 128);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (box.getItemText (i), juce::String (i) + ") ");
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getValues()[i], 0);
    }
    // Selection searches the values for the node's value, and a knob offers only zeros.
    EXPECT_EQ (box.getSelectedItemIndex(), -1) << "no entry carries 16";
    EXPECT_EQ (box.getSelectedValue(), 0);

    // Every entry now carries 0, and the first match wins, so index 0 is selected.
    controlOf (7).setProperty (MappingIds::value, 0, nullptr);
    box.fillFor (knob);
    EXPECT_EQ (box.getSelectedItemIndex(), 0);
    EXPECT_EQ (box.getText(), "0) ");
}

TEST_F (MapComboBoxTest, ButtonGetsTheDawFunctionNamesAndItsValueSelected)
{
    currentLayer = 1;
    juce::Label label;
    MappableButton button ("b");
    button.setLabel (&label);
    auto control = controlOf (1); // value 91 from the layer-0 factory block
    button.setControlTree (control);
    // Note 60 goes into the current layer's block, while the node still says 91; the label check
    // below shows that the fill reads the block for the text.
    currentBlock()[blockNumberBytes + 0] = 60;
    MapComboBox box;

    box.fillFor (button);
    ASSERT_EQ (box.getNumItems(), 128);
    EXPECT_EQ (box.getItemText (91), "91) Rewind");
    EXPECT_EQ (box.getItemText (54), "54) F1");
    EXPECT_EQ (box.getItemText (62), "62) ");
    // Button entries carry their index, so node value 91 selects entry 91.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (box.getValues()[i], i);
    EXPECT_EQ (box.getSelectedItemIndex(), 91);
    EXPECT_EQ (box.getSelectedValue(), 91);
    EXPECT_EQ (label.getText(), " C(4)") << "the fill redraws the button's text from the block";

    // Switching mode swaps the name table, so entry 54 loses its name and entry 43 gains one.
    setMode (ControlMode::live);
    box.fillFor (button);
    EXPECT_EQ (box.getItemText (43), "43) Instrument Rack");
    EXPECT_EQ (box.getItemText (54), "54) ");

    control.setProperty (MappingIds::value, 200, nullptr); // only a file brings such a value
    box.fillFor (button);
    EXPECT_EQ (box.getSelectedItemIndex(), -1);
}

TEST_F (MapComboBoxTest, EnabledOnlyWhereTheControlMayBeEdited)
{
    struct Case
    {
        int mode;
        int layer;
        int id;
        bool enabled;
        const char* item5;
    };
    // In these rows, userDefine is enabled on both layers tried; cubase and live are disabled on
    // layer 0 and enabled on higher layers; proTools is disabled everywhere. Fader id 16 gets
    // unnamed entries.
    const Case cases[] = {
        { ControlMode::userDefine, 0, 1, true, "5) REC.6" }, // button labels are the "cubase" names here
        { ControlMode::userDefine, 3, 16, true, "5) " },     { ControlMode::cubase, 0, 1, false, "5) REC.6" },
        { ControlMode::cubase, 1, 7, true, "5) " },          { ControlMode::live, 0, 30, false, "5) REC.6" },
        { ControlMode::live, 3, 30, true, "5) REC.6" },      { ControlMode::proTools, 0, 1, false, "5) N/A" },
        { ControlMode::proTools, 2, 1, false, "5) N/A" },    { ControlMode::proTools, 2, 16, false, "5) " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " / layer " + juce::String (c.layer) + " / id " + juce::String (c.id));
        setMode (c.mode);
        currentLayer = c.layer;
        MappableButton button ("b");
        button.setControlTree (controlOf (c.id));
        MapComboBox box;
        // A fresh button and box per case keep one row's fill from leaking into the next.
        box.fillFor (button);
        EXPECT_EQ (box.isEnabled(), c.enabled);
        EXPECT_EQ (box.getItemText (5), c.item5);
    }
}

TEST_F (MapComboBoxTest, SecondFillReplacesTheFirst)
{
    MappableButton button ("b");
    button.setControlTree (controlOf (2));
    MappableButton fader ("f");
    fader.setControlTree (controlOf (20));
    MapComboBox box;

    box.fillFor (button);
    // The second fill must drop the first fill's items and values. Otherwise there would be 256
    // entries, and entry 91 would still read "91) Rewind" carrying 91.
    box.fillFor (fader);
    ASSERT_EQ (box.getNumItems(), 128);
    ASSERT_EQ (box.getValues().size(), 128);
    EXPECT_EQ (box.getItemText (91), "91) ");
    EXPECT_EQ (box.getValues()[91], 0);
}

TEST_F (MapComboBoxTest, SelectedValueIsZeroWithoutASelectionOrAValueForIt)
{
    MapComboBox box;
    box.addItem ("a", 1);
    box.addItem ("b", 2);
    // The values array is filled by hand and has only one entry for two items, so item 1 has no
    // value.
    box.getValues().add (7);

    EXPECT_EQ (box.getSelectedValue(), 0) << "nothing selected";
    box.setSelectedItemIndex (0, juce::dontSendNotification);
    EXPECT_EQ (box.getSelectedValue(), 7);
    box.setSelectedItemIndex (1, juce::dontSendNotification);
    EXPECT_EQ (box.getSelectedValue(), 0) << "the item has no value";
}
