#include "app/AboutComponent.h"

#include "app/WebBrowser.h"
#include "common/Maker.h"

#include <string_view>

namespace
{

// ASCII only, so its length in characters is its length in bytes. The label
// gives it 5 pixels per character at a 15-pixel font, so it is drawn squeezed;
// the narrow characters of "Ltd." leave the squeeze some room.
constexpr const char* copyrightLine = "Copyright (c) 2018-2021 Zelvik Audio Ltd.";
constexpr const char* buildNumber = "67";

const juce::Colour textColour (0xffeeeeee);

void styleLabel (juce::Label& label, const juce::Font& font, juce::Justification justification)
{
    label.setFont (font);
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, textColour);
    label.setColour (juce::TextEditor::textColourId, textColour);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

// JUCE's own launch tries a list of browsers through a shell, writes each one's "not found" on our terminal and leaves
// the shell a zombie; xdg-open is the desktop's one way to open an address.
class WebLink final : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

private:
    void clicked() override { webbrowser::open (getURL().toString (false)); }
};

} // namespace

const int copyrightLength = static_cast<int> (std::string_view (copyrightLine).size());

AboutComponent::AboutComponent()
{
    titleLabel = std::make_unique<juce::Label> ("new label", juce::translate (JUCE_APPLICATION_NAME_STRING));
    addAndMakeVisible (titleLabel.get());
    styleLabel (
        *titleLabel,
        juce::Font (juce::Font::getDefaultSansSerifFontName(), 50.0f, juce::Font::plain).withTypefaceStyle ("Bold"),
        juce::Justification::centred);

    copyrightLabel = std::make_unique<juce::Label> ("CopyrightLabel", juce::translate (copyrightLine));
    addAndMakeVisible (copyrightLabel.get());
    styleLabel (*copyrightLabel, juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"),
                juce::Justification::centredLeft);

    link = std::make_unique<WebLink> (juce::translate ("About Us"), juce::URL (maker::webSiteUrl));
    addAndMakeVisible (link.get());
    link->setTooltip (juce::translate (maker::webSiteUrl));
    link->setButtonText (juce::translate ("About Us"));
    link->setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffff0000));

    versionLabel = std::make_unique<juce::Label> ("VersionLabel", juce::String ("v") + JUCE_APPLICATION_VERSION_STRING +
                                                                      " Build " + buildNumber);
    addAndMakeVisible (versionLabel.get());
    styleLabel (*versionLabel, juce::Font (18.0f, juce::Font::plain).withTypefaceStyle ("Regular"),
                juce::Justification::centredLeft);

    setSize (500, 278);
}

AboutComponent::~AboutComponent()
{
    titleLabel = nullptr;
    copyrightLabel = nullptr;
    link = nullptr;
    versionLabel = nullptr;
}

void AboutComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff222222)); }

void AboutComponent::resized()
{
    titleLabel->setBounds (getWidth() / 2 - 240, 72, 480, 56);
    // Single precision, truncated: 5 pixels per character.
    copyrightLabel->setBounds (13, 243, static_cast<int> (static_cast<float> (copyrightLength) * 15.0f * (1.0f / 3.0f)),
                               24);
    link->setBounds (393, getHeight() - 36, 94, 24);
    versionLabel->setBounds (titleLabel->getX() + (titleLabel->getWidth() - 320) / 2, 128, titleLabel->getWidth(), 24);
}
