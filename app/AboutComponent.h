// Content of the editor's "About Padlinks Routa" box: name, version, the
// maker's copyright line and a link to the maker's web site.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Characters in the copyright line; the copyright label is 5 pixels wide per character.
extern const int copyrightLength;

class AboutComponent : public juce::Component
{
public:
    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> copyrightLabel;
    std::unique_ptr<juce::HyperlinkButton> link;
    std::unique_ptr<juce::Label> versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
