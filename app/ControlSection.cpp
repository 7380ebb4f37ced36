/*
 * Places one MappableButton and one caption label per control at fixed hardware positions and
 * binds each button to its control in the device model's current mapping. Array slot i always
 * stands for control id i + 1, in creation, refresh and layout alike. refresh() re-reads the
 * mapping and rebinds every button, label and colour; the editor's refresh calls it after changes
 * to mode, layer or mapping. Clicks reach the editor, which listens to the same buttons.
 */
#include "app/ControlSection.h"

#include "device/KestromPlus.h"
#include "resources/EmbeddedImages.h"

namespace
{

const juce::Colour selectedFill{ 0xff666688 };
const juce::Colour buttonTextColour{ 0xffd0ffff };
const juce::Colour labelTextColour{ 0xff000000 };
const juce::Colour labelBackground{ 0x0affffff };

constexpr int labelWidth = 67;
constexpr int labelHeight = 14;

// Where the hardware has each control, in the section's pixels.
juce::Rectangle<int> buttonBoundsOf (int id)
{
    if (isKnobId (id))
        return { 292 + 75 * (id - 7), 40, 42, 42 };

    if (isFaderId (id))
        return { 303 + 75 * (id - 16), 224, 22, 52 };

    if (id <= 6)
    {
        // Ids 1 to 6 form three columns and two rows: id 5 is column 1, row 1, at (129, 96).
        const auto column = (id - 1) % 3;
        const auto row = (id - 1) / 3;
        return { 78 + 51 * column, 52 + 44 * row, 22, 23 };
    }

    // Ids 25 to 42: two per column, each column 37 pixels left of its fader.
    const auto column = (id - 25) / 2;
    const auto lower = (id - 25) % 2 == 1;
    // Id 26 is column 0, lower, at (266, 265); id 27 is column 1, upper, at (341, 215).
    return { 266 + 75 * column, lower ? 265 : 215, 22, 23 };
}

// Centred under the button, one pixel below it; the half pixel is truncated.
juce::Rectangle<int> labelBoundsUnder (juce::Rectangle<int> button)
{
    // A button at x 303 and 22 wide gives 303 - 22.5 = 280.5, truncated to 280.
    const auto x = (int)((float)button.getX() - (float)(labelWidth - button.getWidth()) / 2.0f);
    return { x, button.getBottom() + 1, labelWidth, labelHeight };
}

} // namespace

ControlSection::ControlSection()
{
    setName ("ControlSection");
    buttonImage = juce::ImageCache::getFromMemory (BinaryData::Bn0Dwn_png, BinaryData::Bn0Dwn_pngSize);

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // Each button gets its label at the same index; the buttons carry no text, so the label
        // shows what the control is.
        buttons[i] = std::make_unique<MappableButton> (juce::String());
        auto& button = *buttons[i];
        addAndMakeVisible (button);
        button.setButtonText ({});
        button.addListener (this);
        button.setInterceptsMouseClicks (true, true);

        labels[i] = std::make_unique<juce::Label> ("new label", juce::String());
        auto& label = *labels[i];
        addAndMakeVisible (label);
        label.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
        label.setJustificationType (juce::Justification::centred);
        label.setEditable (false, false, false);
        label.setColour (juce::Label::textColourId, labelTextColour);
        label.setColour (juce::Label::backgroundColourId, labelBackground);
    }

    // Binds every button to the mapping before the section is first shown.
    refresh();
}

ControlSection::~ControlSection()
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].reset();
        labels[i].reset();
    }
}

void ControlSection::refresh()
{
    const auto mapping = KestromPlus::getInstance()->getMapping();

    for (size_t i = 0; i < buttons.size(); ++i)
    {
        auto& button = *buttons[i];
        button.setLabel (labels[i].get());
        // Slot i holds control id i + 1.
        button.setControlTree (mapping.getControl ((int)i + 1));
        button.setColour (juce::TextButton::buttonOnColourId, selectedFill);
        button.setColour (juce::TextButton::textColourOffId, buttonTextColour);
    }
}

void ControlSection::paint (juce::Graphics&)
{
    // The editor's background shows through between the controls.
}

void ControlSection::resized()
{
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // Positions come from the id alone, not from the section's size.
        const auto bounds = buttonBoundsOf ((int)i + 1);
        buttons[i]->setBounds (bounds);
        labels[i]->setBounds (labelBoundsUnder (bounds));
    }
}

void ControlSection::buttonClicked (juce::Button*)
{
    // The editor handles the clicks; it listens to the buttons itself.
}
