// The application object and its one main window, whose content is the mapping editor. It allows a single instance,
// builds the device model at start-up and deletes it at shut-down, which stores the mappings in the settings. SIGTERM
// and SIGHUP quit it as the user's quit does.
#pragma once

#include "app/AppLookAndFeel.h"
#include "app/InstanceChannel.h"
#include "app/QuitSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainApp : public juce::JUCEApplication
{
public:
    MainApp();
    ~MainApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Creates the device model.
    void startUp();

    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& title);

        // Escape, whatever the modifiers, quits at once.
        bool keyPressed (const juce::KeyPress& key) override;
        void closeButtonPressed() override;

        // For the start-up benchmark only: with ROUTA_EXIT_AFTER_FIRST_PAINT set, the process ends right after the
        // window's first paint, storing nothing.
        void paintOverChildren (juce::Graphics& g) override;

        // Has no menus; the window never installs it.
        class MenuBar : public juce::MenuBarModel
        {
        public:
            juce::StringArray getMenuBarNames() override;
            juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
            void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
        };

    private:
        MenuBar menuBar;
        const bool exitAfterFirstPaint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // Outlives the window, whose components draw with it.
    std::unique_ptr<AppLookAndFeel> lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<InstanceChannel> instanceChannel;
    // From the first moment there is something to store until the mappings are stored.
    std::unique_ptr<QuitSignals> quitSignals;

    // JUCE skips initialise when it finds a running instance, and goes straight to shutdown.
    bool initialised = false;
    bool displayMissing = false;

    JUCE_DECLARE_NON_COPYABLE (MainApp)
};
