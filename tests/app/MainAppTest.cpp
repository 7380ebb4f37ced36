#include "EditorTestSupport.h"

#include "app/MainApp.h"
#include "device/KestromPlusImpl.h"
#include "tests/support/TempFolder.h"

#include <cstring>
#include <future>

using namespace editor;

namespace
{

MainApp::MainWindow* findMainWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<MainApp::MainWindow*> (desktop.getComponent (i)))
            return window;
    return nullptr;
}

juce::Component* frontWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    return desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
}

ContentComponent& editorIn (MainApp::MainWindow& window)
{
    return dynamic_cast<ContentComponent&> (*window.getContentComponent());
}

// Keys as the window system hands them over: to the focused component, then up through its parents.
void press (MainApp::MainWindow& window, const juce::KeyPress& key) { window.getPeer()->handleKeyPress (key); }

juce::File makeScratch (const char* name)
{
    auto scratch = testing_support::uniqueTempChild (name);
    scratch.createDirectory();
    return scratch;
}

class MainAppTest : public EditorStateTest
{
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        scratch = makeScratch ("routa-main-app");
        InstanceChannel::setDefaultFolderForTesting (scratch.getChildFile ("channel"));
    }

    void TearDown() override
    {
        app.reset();
        InstanceChannel::setDefaultFolderForTesting ({});
        scratch.deleteRecursively();
        EditorStateTest::TearDown();
    }

    juce::File scratch;
    std::unique_ptr<MainApp> app = std::make_unique<MainApp>();
};

} // namespace

TEST_F (MainAppTest, NameVersionAndASingleInstance)
{
    EXPECT_EQ (app->getApplicationName(), "Padlinks Routa");
    EXPECT_EQ (app->getApplicationVersion(), "V2.05");
    EXPECT_FALSE (app->moreThanOneInstanceAllowed());
    EXPECT_EQ (findMainWindow(), nullptr) << "nothing before initialise";
}

TEST_F (MainAppTest, StartUpFillsTheLabelsAndOpensTheEditorInACentredFixedWindow)
{
    for (auto* table : { &programNames, &pitchBendNames })
        for (auto& field : *table)
            field.fill ('x');

    app->initialise ("--ignored");

    for (auto& [table, text] : { std::pair (&programNames, "---"), std::pair (&pitchBendNames, "--") })
        for (auto& field : *table)
        {
            LabelField expected{};
            std::copy (text, text + std::strlen (text), expected.begin());
            ASSERT_EQ (field, expected) << text;
        }

    auto* window = findMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Padlinks Routa V2.05");
    EXPECT_NE (dynamic_cast<ContentComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getWidth(), 989);
    EXPECT_EQ (window->getHeight(), 488);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (std::abs (window->getBounds().getCentreX() - area.getCentreX()), 1) << window->getBounds().toString();
    EXPECT_LE (std::abs (window->getBounds().getCentreY() - area.getCentreY()), 1) << window->getBounds().toString();

    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    const auto flags = window->getDesktopWindowStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowIsResizable, 0);
    EXPECT_EQ (window->getMenuBarComponent(), nullptr);
    EXPECT_EQ (window->findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xffeeeeee));

    EXPECT_EQ (KestromPlus::getInstance()->getMode(), ControlMode (ControlMode::cubase));

    app.reset();
    EXPECT_EQ (findMainWindow(), nullptr);
}

TEST_F (MainAppTest, TheMenuBarModelHasNoMenus)
{
    MainApp::MainWindow::MenuBar menuBar;
    EXPECT_TRUE (menuBar.getMenuBarNames().isEmpty());
    for (int index : { 0, 3, -1 })
        EXPECT_EQ (menuBar.getMenuForIndex (index, "File").getNumItems(), 0);
    menuBar.menuItemSelected (1, 0);
}

TEST_F (MainAppTest, KeysTravelFromTheFocusedControlThroughTheEditorAndOnlyEscapeIsTheWindows)
{
    app->initialise ({});
    auto* window = findMainWindow();
    ASSERT_NE (window, nullptr);
    auto& e = editorIn (*window);
    click (control (e, 3));
    EXPECT_TRUE (holdsFocus (control (e, 3)));

    // F1 reaches the editor from the focused control. Focus is taken again right before, in case another test's
    // window took the X focus meanwhile.
    control (e, 3).grabKeyboardFocus();
    press (*window, juce::KeyPress (juce::KeyPress::F1Key));
    auto* about = dynamic_cast<juce::DialogWindow*> (topModal());
    ASSERT_NE (about, nullptr);
    EXPECT_EQ (about->getName(), "About Padlinks Routa");
    about->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return topModal() == nullptr; }));

    for (auto key : { juce::KeyPress ('a'), juce::KeyPress ('r'), juce::KeyPress (juce::KeyPress::returnKey) })
        EXPECT_FALSE (static_cast<juce::Component*> (window)->keyPressed (key)) << key.getTextDescription();
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}

TEST_F (MainAppTest, ALaterStartBringsTheWindowToTheFront)
{
    app->initialise ({});
    auto* window = findMainWindow();
    ASSERT_NE (window, nullptr);

    juce::DocumentWindow other ("other", juce::Colours::grey, juce::DocumentWindow::closeButton, true);
    other.setBounds (100, 100, 300, 200);
    other.setVisible (true);
    other.toFront (true);
    ASSERT_EQ (frontWindow(), &other);

    auto second = std::async (std::launch::async,
                              []
                              {
                                  const juce::String name = "Padlinks Routa";
                                  return InstanceChannel::notifyRunningInstance (
                                      name, "--whatever", InstanceChannel::defaultFolder (name), 2000);
                              });
    EXPECT_TRUE (pumpUntil ([&] { return frontWindow() == window; }));
    EXPECT_TRUE (second.get());
    EXPECT_EQ (findMainWindow(), window) << "still the one window";
}

//==============================================================================
// Quitting and deleting the device model happen once per process, so these tests run their body in a fresh copy of
// this test program (gtest's threadsafe death-test style starts the program again for just this test).
namespace
{

class MainAppProcessTest : public ::testing::Test
{
protected:
    template <typename Body>
    static void runInOwnProcess (Body body)
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
        EXPECT_EXIT (
            {
                const auto scratch = makeScratch ("routa-main-app-process");
                KestromPlus::Impl::setSettingsRootForTesting (scratch.getChildFile ("settings"));
                InstanceChannel::setDefaultFolderForTesting (scratch.getChildFile ("channel"));
                body();
                scratch.deleteRecursively();
                std::fflush (stdout);
                std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode (0), "");
    }

    static juce::String storedModes()
    {
        juce::PropertiesFile settings (KestromPlus::Impl::makeSettingsOptions());
        return settings.getValue ("modes");
    }
};

} // namespace

TEST_F (MainAppProcessTest, EscapeFromAFocusedControlQuitsAndShutDownStoresTheModes)
{
    runInOwnProcess (
        []
        {
            MainApp app;
            app.initialise ({});
            auto* window = findMainWindow();
            ASSERT_NE (window, nullptr);
            auto& e = editorIn (*window);
            choose (list (e, modeList), ControlMode::live + 1);
            click (control (e, 7));
            control (e, 7).grabKeyboardFocus();
            press (*window, juce::KeyPress (juce::KeyPress::escapeKey));
            EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

            const auto socketFile =
                InstanceChannel::defaultFolder (app.getApplicationName()).getChildFile ("Padlinks-Routa.socket");
            EXPECT_TRUE (socketFile.exists());
            EXPECT_TRUE (storedModes().isEmpty());

            app.shutdown();
            EXPECT_EQ (findMainWindow(), nullptr);
            EXPECT_FALSE (socketFile.exists());

            const auto modes = storedModes();
            EXPECT_TRUE (modes.startsWith ("<modes current=\"live\"")) << modes;
            EXPECT_EQ (juce::parseXML (modes)->getNumChildElements(), 4);
        });
}

TEST_F (MainAppProcessTest, EscapeWithModifiersQuits)
{
    runInOwnProcess (
        []
        {
            MainApp app;
            app.initialise ({});
            auto* window = findMainWindow();
            ASSERT_NE (window, nullptr);
            const auto mods = juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier;
            press (*window, juce::KeyPress (juce::KeyPress::escapeKey, mods, 0));
            EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
            app.shutdown();
        });
}

TEST_F (MainAppProcessTest, TheCloseButtonQuits)
{
    runInOwnProcess (
        []
        {
            MainApp app;
            app.initialise ({});
            auto* window = findMainWindow();
            ASSERT_NE (window, nullptr);
            window->closeButtonPressed();
            EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
            app.shutdown();
            EXPECT_TRUE (storedModes().startsWith ("<modes current=\"cubase\""));
        });
}

TEST_F (MainAppProcessTest, ASecondStartHandsOverOpensNoWindowAndStoresTheDefaultModes)
{
    runInOwnProcess (
        []
        {
            // The running instance, as far as the second start can see it.
            juce::StringArray received;
            const juce::String name = "Padlinks Routa";
            InstanceChannel running (
                name, [&] (const juce::String& commandLine) { received.add (commandLine); },
                InstanceChannel::defaultFolder (name));
            ASSERT_TRUE (running.isListening());

            // JUCE found the running instance, so it skips initialise and shuts the second start down.
            MainApp second;
            second.shutdown();

            EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
            EXPECT_EQ (findMainWindow(), nullptr);

            const auto modes = storedModes();
            EXPECT_TRUE (modes.startsWith ("<modes current=\"cubase\"")) << modes;
            EXPECT_EQ (juce::parseXML (modes)->getNumChildElements(), 4);
        });
}
