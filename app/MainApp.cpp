#include "app/MainApp.h"

#include "app/ContentComponent.h"
#include "app/FileDialogProcesses.h"
#include "app/WindowManagerAtoms.h"
#include "common/ModalWindowOwner.h"
#include "device/KestromPlus.h"
#include "device/LabelTables.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// How long a second start waits for the running instance to listen; it may still be starting up itself.
constexpr int handOverTimeoutMs = 2000;

// JUCE opens the display named in DISPLAY, or ":0.0" when it is unset, and makes no display at all when that fails.
bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

juce::String noDisplayMessage (const juce::String& applicationName)
{
    const auto* name = std::getenv ("DISPLAY");
    const auto display = name != nullptr && *name != 0 ? juce::String ("\"") + juce::String::fromUTF8 (name) + "\""
                                                       : juce::String ("(DISPLAY is not set)");
    return "cannot open the display " + display + ": start " + applicationName + " from a desktop session";
}

} // namespace

MainApp::MainApp() = default;

MainApp::~MainApp() = default;

const juce::String MainApp::getApplicationName() { return JUCE_APPLICATION_NAME_STRING; }

const juce::String MainApp::getApplicationVersion() { return juce::String ("V") + JUCE_APPLICATION_VERSION_STRING; }

bool MainApp::moreThanOneInstanceAllowed() { return false; }

void MainApp::initialise (const juce::String&)
{
    // JUCE asks for a running instance itself, right before this, because only one may run; it allows that question
    // once per process, and on a second start this is never reached, so a second start without a display still hands
    // over to the running instance.
    const auto displayOpened = hasDisplay();
    // JUCE's own connection keeps the atoms on the server now.
    windowmanageratoms::release();
    if (!displayOpened)
    {
        // Without one, the window would have nowhere to go.
        std::fprintf (stderr, "%s\n", noDisplayMessage (getApplicationName()).toRawUTF8());
        displayMissing = true;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // A logout asks the program to end like a user's quit does, whatever dialog is open: a native file dialog is
    // ended as if cancelled, so that JUCE stops waiting for it.
    quitSignals = std::make_unique<QuitSignals> (
        [this]
        {
            filedialogprocesses::endRunning();
            systemRequestedQuit();
        });

    fillProgramAndPitchBendNames();
    startUp();

    // Every dialog and box from here on stays above the window it blocks.
    modalwindowowner::install();
    lookAndFeel = std::make_unique<AppLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + getApplicationVersion());
    initialised = true;

    const auto name = getApplicationName();
    instanceChannel = std::make_unique<InstanceChannel> (
        name, [this] (const juce::String& commandLine) { anotherInstanceStarted (commandLine); },
        InstanceChannel::defaultFolder (name));
}

void MainApp::startUp() { KestromPlus::getInstance(); }

void MainApp::shutdown()
{
    // A start that found no display made nothing and has nothing to store.
    if (displayMissing)
        return;

    // A second start: JUCE on Linux cannot tell the running instance, so our channel does.
    if (!initialised)
    {
        const auto name = getApplicationName();
        InstanceChannel::notifyRunningInstance (name, getCommandLineParameters(), InstanceChannel::defaultFolder (name),
                                                handOverTimeoutMs);
    }

    instanceChannel.reset();
    mainWindow.reset();

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();

    if (KestromPlus::getInstance() != nullptr)
        KestromPlus::deleteInstance();

    quitSignals.reset();
}

void MainApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void MainApp::systemRequestedQuit() { quit(); }

//==============================================================================
MainApp::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xffeeeeee),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      exitAfterFirstPaint (std::getenv ("ROUTA_EXIT_AFTER_FIRST_PAINT") != nullptr)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new ContentComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    setResizable (false, false);
}

bool MainApp::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        juce::JUCEApplicationBase::quit();
        return true;
    }

    return juce::Component::keyPressed (key);
}

void MainApp::MainWindow::paintOverChildren (juce::Graphics&)
{
    if (exitAfterFirstPaint)
    {
        std::puts ("first paint");
        std::fflush (stdout);
        std::_Exit (0);
    }
}

void MainApp::MainWindow::closeButtonPressed()
{
    // The window manager's close request arrives even while a modal dialog blocks this window; a blocked window
    // does not close, as where the dialog disables its owner.
    if (isCurrentlyBlockedByAnotherModalComponent())
        return;

    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

//==============================================================================
juce::StringArray MainApp::MainWindow::MenuBar::getMenuBarNames() { return {}; }

juce::PopupMenu MainApp::MainWindow::MenuBar::getMenuForIndex (int, const juce::String&) { return {}; }

void MainApp::MainWindow::MenuBar::menuItemSelected (int, int) {}
