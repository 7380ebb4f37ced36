// The picture of the device in the editor: one MappableButton per control at
// the hardware's position, each with a label under it showing its MIDI message.
// The editor listens to the buttons and handles their selection.
#pragma once

#include "app/MappableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class ControlSection : public juce::Component, public juce::Button::Listener
{
public:
    ControlSection();
    ~ControlSection() override;

    // Binds every button to its control in the current mapping and recolours it; the selection stays.
    void refresh();

    void paint (juce::Graphics& g) override;

    // Fixed positions, whatever the section's size.
    void resized() override;

    void buttonClicked (juce::Button* button) override;

private:
    juce::Image buttonImage;
    std::array<std::unique_ptr<MappableButton>, numControls> buttons;
    std::array<std::unique_ptr<juce::Label>, numControls> labels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlSection)
};
