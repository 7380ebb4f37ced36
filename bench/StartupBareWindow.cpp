// The start-up benchmark's yardstick: a bare JUCE application whose one window is built as the editor's main window is
// (same size, background, title-bar buttons and native title bar), with an empty content. With
// ROUTA_EXIT_AFTER_FIRST_PAINT set it ends right after its first paint, as the editor does.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

class BareWindow final : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow ("Bare Window", juce::Colour (0xffeeeeee),
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        auto* content = new juce::Component();
        content->setSize (989, 488);
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        setResizable (false, false);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }

    void paintOverChildren (juce::Graphics&) override
    {
        if (exitAfterFirstPaint)
        {
            std::puts ("first paint");
            std::fflush (stdout);
            std::_Exit (0);
        }
    }

private:
    const bool exitAfterFirstPaint = std::getenv ("ROUTA_EXIT_AFTER_FIRST_PAINT") != nullptr;
};

class BareWindowApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    void initialise (const juce::String&) override { window = std::make_unique<BareWindow>(); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<BareWindow> window;
};

} // namespace

START_JUCE_APPLICATION (BareWindowApp)
