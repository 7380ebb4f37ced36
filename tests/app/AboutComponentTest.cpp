#include "app/AboutComponent.h"

#include "common/Maker.h"

#include <gtest/gtest.h>

namespace
{

juce::Component& child (juce::Component& about, const juce::String& name)
{
    for (auto* c : about.getChildren())
        if (c->getName() == name)
            return *c;
    throw std::logic_error ("about box has no child " + name.toStdString());
}

juce::Label& label (juce::Component& about, const juce::String& name)
{
    return dynamic_cast<juce::Label&> (child (about, name));
}

} // namespace

TEST (AboutComponent, ChildrenInStackingOrderWithTheirTextsAndFonts)
{
    AboutComponent about;
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (0, 0, 500, 278));

    struct Case
    {
        const char* name;
        const char* text; // nullptr: the wording is ours, checked below
        float fontHeight;
        juce::Justification justification;
    };
    const Case labels[] = {
        { "new label", "Padlinks Routa", 50.0f, juce::Justification::centred },
        { "CopyrightLabel", nullptr, 15.0f, juce::Justification::centredLeft },
        { "VersionLabel", "v2.05 Build 67", 18.0f, juce::Justification::centredLeft },
    };
    for (auto& c : labels)
    {
        SCOPED_TRACE (c.name);
        auto& l = label (about, c.name);
        if (c.text != nullptr)
        {
            EXPECT_EQ (l.getText(), c.text);
        }
        EXPECT_FLOAT_EQ (l.getFont().getHeight(), c.fontHeight);
        EXPECT_EQ (l.getJustificationType(), c.justification);
        EXPECT_FALSE (l.isEditableOnSingleClick() || l.isEditableOnDoubleClick());
        EXPECT_EQ (l.findColour (juce::Label::textColourId), juce::Colour (0xffeeeeee));
    }
    EXPECT_TRUE (label (about, "new label").getFont().isBold());

    auto& copyright = label (about, "CopyrightLabel");
    EXPECT_TRUE (copyright.getText().containsIgnoreCase ("Zelvik"));
    EXPECT_EQ (copyrightLength, copyright.getText().length());

    ASSERT_EQ (about.getNumChildComponents(), 4);
    EXPECT_EQ (about.getChildComponent (0), &child (about, "new label"));
    EXPECT_EQ (about.getChildComponent (1), &copyright);
    EXPECT_EQ (about.getChildComponent (2), &child (about, "About Us"));
    EXPECT_EQ (about.getChildComponent (3), &child (about, "VersionLabel"));
}

TEST (AboutComponent, LinkIsRedAndPointsAtTheMakersSite)
{
    AboutComponent about;
    auto& link = dynamic_cast<juce::HyperlinkButton&> (child (about, "About Us"));

    EXPECT_EQ (link.getButtonText(), "About Us");
    EXPECT_EQ (link.getURL().toString (false), juce::String (maker::webSiteUrl));
    EXPECT_EQ (link.getTooltip(), juce::String (maker::webSiteUrl));
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xffff0000));
}

TEST (AboutComponent, LayoutFollowsTheSize)
{
    AboutComponent about;
    const int copyrightWidth = 5 * copyrightLength;

    struct Case
    {
        int w, h;
        juce::Rectangle<int> title, copyright, link, version;
    };
    const Case cases[] = {
        { 500, 278, { 10, 72, 480, 56 }, { 13, 243, copyrightWidth, 24 }, { 393, 242, 94, 24 }, { 90, 128, 480, 24 } },
        { 601, 300, { 60, 72, 480, 56 }, { 13, 243, copyrightWidth, 24 }, { 393, 264, 94, 24 }, { 140, 128, 480, 24 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        about.setSize (c.w, c.h);
        EXPECT_EQ (child (about, "new label").getBounds(), c.title);
        EXPECT_EQ (child (about, "CopyrightLabel").getBounds(), c.copyright);
        EXPECT_EQ (child (about, "About Us").getBounds(), c.link);
        EXPECT_EQ (child (about, "VersionLabel").getBounds(), c.version);
    }
}

TEST (AboutComponent, CopyrightLineFitsItsLabelOnOneLine)
{
    AboutComponent about;
    auto& copyright = label (about, "CopyrightLabel");

    // The label may squeeze its text to the framework's default minimum
    // horizontal scale; any wider and the line is cut short.
    const auto textArea = copyright.getBorderSize().subtractedFrom (copyright.getLocalBounds());
    const float squeezed = copyright.getFont().getStringWidthFloat (copyright.getText()) *
                           juce::Font::getDefaultMinimumHorizontalScaleFactor();
    EXPECT_LT (squeezed, static_cast<float> (textArea.getWidth()));
}

TEST (AboutComponent, PaintsDarkBackgroundBehindTheChildren)
{
    AboutComponent about;
    const auto image = about.createComponentSnapshot (about.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 500);
    ASSERT_EQ (image.getHeight(), 278);

    // Only pixels outside every child: text pixels are not compared.
    int checked = 0, wrong = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            bool underChild = false;
            for (auto* c : about.getChildren())
                underChild = underChild || c->getBounds().contains (x, y);
            if (underChild)
                continue;
            ++checked;
            if (image.getPixelAt (x, y).getARGB() != 0xff222222)
                ++wrong;
        }
    EXPECT_GT (checked, 500 * 278 / 2);
    EXPECT_EQ (wrong, 0);
}
