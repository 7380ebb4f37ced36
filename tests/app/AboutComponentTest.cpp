#include "app/AboutComponent.h"

#include "common/Maker.h"
#include "tests/support/ModalResponder.h"
#include "tests/support/ProcessState.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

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

// What this process writes on standard error while it lives, in a file.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        file.create();
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
        ::dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }

    ~StandardErrorCapture()
    {
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        file.deleteFile();
    }

    juce::StringArray lines() const
    {
        std::fflush (stderr);
        auto result = juce::StringArray::fromLines (file.loadFileAsString());
        result.removeEmptyStrings();
        return result;
    }

private:
    juce::File file = testing_support::uniqueTempChild ("routa-stderr");
    int saved = -1;
};

// A fresh folder, removed with what it holds at the end of the scope.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = testing_support::uniqueTempChild ("routa-about-link");
};

// PATH set to one folder for a scope, so that xdg-open is only what the test puts there.
class ScopedPath
{
public:
    explicit ScopedPath (const juce::File& folder) : old (std::getenv ("PATH"))
    {
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedPath() { ::setenv ("PATH", old.toRawUTF8(), 1); }

private:
    juce::String old;
};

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

// A stand-in for xdg-open: records its arguments, writes on both of its outputs, may wait (as a browser that stays
// open) until the test releases it, and ends with the row's exit code. Its commands are builtins or named in full, as
// the PATH holds only its own folder.
constexpr const char* fakeXdgOpen = R"(#!/bin/sh
printf '%s\n' "$@" > '@RECORD@.part' && /bin/mv '@RECORD@.part' '@RECORD@'
echo "xdg-open: noise"; echo "xdg-open: not found" >&2
i=0
while [ @WAITS@ = yes ] && [ ! -e '@RELEASE@' ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); done
exit @EXIT@
)";

// One xdg-open waits, one fails as xdg-open does on a machine without a browser, and in the last row there is none.
TEST (AboutComponent, AboutUsOpensTheAddressThroughXdgOpenWithoutWaitingAndCollectsIt)
{
    struct Case
    {
        const char* name;
        const char* exitCode; // nullptr: no xdg-open on the PATH
        bool waits;
        bool failureReported;
    };
    const Case cases[] = {
        { "a browser opens it and stays open", "0", true, false },
        { "no method to open it", "3", false, true },
        { "no xdg-open", nullptr, false, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScratchFolder scratch;
        const auto bin = scratch.folder.getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto recorded = scratch.folder.getChildFile ("arguments");
        const auto release = scratch.folder.getChildFile ("release");

        if (c.exitCode != nullptr)
        {
            const auto script = bin.getChildFile ("xdg-open");
            const auto text = juce::String (fakeXdgOpen)
                                  .replace ("@RECORD@", recorded.getFullPathName())
                                  .replace ("@RELEASE@", release.getFullPathName())
                                  .replace ("@WAITS@", c.waits ? "yes" : "no")
                                  .replace ("@EXIT@", c.exitCode);
            ASSERT_TRUE (script.replaceWithText (text, false, false, "\n"));
            ASSERT_TRUE (script.setExecutePermission (true));
        }

        {
            const ScopedPath path (bin);
            const StandardErrorCapture errors;
            AboutComponent about;
            // Only what About Us starts: a child that an earlier test left, running or never collected, is not its.
            const testing_support::ChildrenSince started ("xdg-open");
            dynamic_cast<juce::Button&> (child (about, "About Us")).triggerClick();

            if (c.exitCode != nullptr)
            {
                ASSERT_TRUE (testing_support::pumpUntil ([&] { return recorded.existsAsFile(); }));
                EXPECT_EQ (juce::StringArray::fromLines (recorded.loadFileAsString().trimEnd()),
                           juce::StringArray (maker::webSiteUrl));
            }
            if (c.waits)
            {
                // The message loop ran while xdg-open still runs: nothing waited for it.
                EXPECT_EQ (started.now().size(), 1);
                release.create();
            }

            EXPECT_TRUE (testing_support::pumpUntil ([&started] { return started.now().isEmpty(); }))
                << "not collected: " << started.now().joinIntoString (", ");
            testing_support::pump (250);

            const auto lines = errors.lines();
            if (c.failureReported)
                EXPECT_EQ (lines,
                           juce::StringArray (juce::String ("cannot open ") + maker::webSiteUrl + " in a web browser"));
            else
                EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        }
    }
}
