#include "EditorTestSupport.h"

#include "app/MainApp.h"
#include "device/KestromPlusImpl.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitingXEvents.h"

#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// How often a component was brought to the front, by a call or by the window system.
struct BroughtToFront final : private juce::ComponentListener
{
    explicit BroughtToFront (juce::Component& c) : component (c) { component.addComponentListener (this); }
    ~BroughtToFront() override { component.removeComponentListener (this); }

    void componentBroughtToFront (juce::Component&) override { ++count; }

    juce::Component& component;
    int count = 0;
};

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
    BroughtToFront otherBroughtToFront (other);
    other.setVisible (true);
    other.toFront (true);

    // JUCE puts a window in front again when it hears that it was mapped or moved, if X has it on top, and without a
    // window manager X keeps the window shown last on top. Heard after the later start, the other window's events
    // would hide the editor again: they are all handled first.
    const auto byTheCall = otherBroughtToFront.count;
    ASSERT_TRUE (testing_support::pumpWithXEventsUntil (other, [&] { return otherBroughtToFront.count > byTheCall; }))
        << "its mapping never came";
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

TEST_F (MainAppProcessTest, TheCloseButtonQuitsUnlessAFileDialogIsOpen)
{
    runInOwnProcess (
        []
        {
            MainApp app;
            app.initialise ({});
            auto* window = findMainWindow();
            ASSERT_NE (window, nullptr);

            // The window manager's close request reaches the window whatever is open above it.
            auto& e = editorIn (*window);
            bool quitWhileOpen = true;
            e.setFileAsker (
                [&] (ContentComponent::FileRequest)
                {
                    window->getPeer()->handleUserClosingWindow();
                    quitWhileOpen = juce::MessageManager::getInstance()->hasStopMessageBeenSent();
                    return juce::File();
                });
            click (command (e, saveButton));
            EXPECT_FALSE (quitWhileOpen);

            window->getPeer()->handleUserClosingWindow();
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

//==============================================================================
// The program itself, started as a user starts it. A start that finds no display ends with one line of explanation
// before it makes a window; a start while another copy runs hands over to it, display or not.
//
// Every copy of the program on a machine shares JUCE's single-instance lock in /var/tmp and the settings file below
// /var, so a copy that runs elsewhere (a user's, another build's) would take a start over, and a second start writes
// the settings. Each start here therefore gets a /var of its own, in a mount namespace.
namespace
{

constexpr const char* noDisplayAdvice = ": start Padlinks Routa from a desktop session";

struct ProgramRun
{
    bool exited = false; // ended by itself, not by a signal
    int exitCode = -1;
    juce::StringArray errorLines;
};

// The test's environment with the given changes; a null value removes the variable.
std::vector<std::string> environmentWith (const std::map<std::string, const char*>& changes)
{
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }
    for (auto& [name, value] : changes)
        if (value != nullptr)
            environment.push_back (name + "=" + value);
    return environment;
}

// Runs the program, or another command, with privateVar mounted on /var, and collects its standard error.
ProgramRun runWithPrivateVar (const juce::File& privateVar, const std::map<std::string, const char*>& changes,
                              const char* program = ROUTA_APP_PROGRAM)
{
    auto environment = environmentWith (changes);
    std::vector<char*> environmentPointers;
    for (auto& entry : environment)
        environmentPointers.push_back (entry.data());
    environmentPointers.push_back (nullptr);

    std::vector<std::string> command = { "unshare",
                                         "--mount",
                                         "--map-root-user",
                                         "--",
                                         "/bin/sh",
                                         "-c",
                                         "mount --bind \"$0\" /var && exec \"$1\"",
                                         privateVar.getFullPathName().toStdString(),
                                         program };
    std::vector<char*> arguments;
    for (auto& argument : command)
        arguments.push_back (argument.data());
    arguments.push_back (nullptr);

    int errors[2];
    if (::pipe2 (errors, O_CLOEXEC) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, errors[1], 2);
    pid_t pid = 0;
    const auto spawned =
        posix_spawnp (&pid, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (errors[1]);

    ProgramRun run;
    std::string text;
    if (spawned == 0)
    {
        // A start that does not end (a window after all) is ended, and fails the test.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        char buffer[4096];
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd wanted{ errors[0], POLLIN, 0 };
            if (now >= deadline || ::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            {
                ::kill (pid, SIGKILL);
                break;
            }
            const auto count = ::read (errors[0], buffer, sizeof (buffer));
            if (count <= 0)
                break;
            text.append (buffer, (size_t)count);
        }

        int status = 0;
        ::waitpid (pid, &status, 0);
        run.exited = WIFEXITED (status);
        run.exitCode = run.exited ? WEXITSTATUS (status) : -1;
    }
    ::close (errors[0]);

    for (auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.c_str())))
        // A Debug build also says what JUCE does.
        if (line.isNotEmpty() && !line.startsWith ("JUCE v") && !line.startsWith ("Another instance is running"))
            run.errorLines.add (line);
    return run;
}

bool privateVarPossible (const juce::File& privateVar)
{
    const auto run = runWithPrivateVar (privateVar, {}, "/bin/true");
    return run.exited && run.exitCode == 0;
}

// Whether an X server listens on the display number, by its socket file or its abstract socket.
bool displayServed (int number)
{
    const auto socket = "/tmp/.X11-unix/X" + juce::String (number);
    return juce::File (socket).exists() ||
           juce::File ("/proc/net/unix").loadFileAsString().contains ("@" + socket + "\n");
}

class MainAppProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (privateVar.getChildFile ("tmp").createDirectory());
        ASSERT_TRUE (runtime.createDirectory());
        ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
        if (!privateVarPossible (privateVar))
            GTEST_SKIP() << "this machine allows no mount namespace, and the program would share the machine's "
                            "single-instance lock and settings";
    }

    void TearDown() override { scratch.deleteRecursively(); }

    // JUCE's single-instance lock as the program sees it, /var/tmp/juceAppLock_<application name>.
    juce::File instanceLockFile() const { return privateVar.getChildFile ("tmp/juceAppLock_Padlinks Routa"); }

    const juce::File scratch = makeScratch ("routa-program");
    const juce::File privateVar = scratch.getChildFile ("var");
    // The session's runtime folder, where a running copy listens for later starts.
    const juce::File runtime = scratch.getChildFile ("runtime");
};

} // namespace

TEST_F (MainAppProgramTest, WithoutADisplayItSaysSoInOneLineAndEndsWithoutAWindow)
{
    int unusedDisplay = 4987;
    while (displayServed (unusedDisplay))
        ++unusedDisplay;
    const auto unusedName = ":" + juce::String (unusedDisplay);

    struct Case
    {
        const char* name;
        juce::String display; // empty: DISPLAY unset
        juce::String expected;
    };
    const Case cases[] = {
        { "DISPLAY unset", {}, juce::String ("cannot open the display (DISPLAY is not set)") + noDisplayAdvice },
        { "no server on the display", unusedName, "cannot open the display \"" + unusedName + "\"" + noDisplayAdvice },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without DISPLAY, JUCE tries display 0.
        if (c.display.isEmpty() && displayServed (0))
        {
            std::cout << "[   NOTE   ] display 0 is served here; the row with DISPLAY unset is left out" << std::endl;
            continue;
        }

        const auto run =
            runWithPrivateVar (privateVar, { { "DISPLAY", c.display.isEmpty() ? nullptr : c.display.toRawUTF8() },
                                             { "XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8() } });
        EXPECT_TRUE (run.exited) << "ended by a signal";
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.errorLines, juce::StringArray (c.expected)) << run.errorLines.joinIntoString ("\n");
        EXPECT_FALSE (privateVar.getChildFile ("ZelvikAudio").exists()) << "settings stored";
    }
}

// The test plays the running copy: it holds the single-instance lock, as JUCE's lock does, and listens for later
// starts. Nothing in the second start needs a display.
TEST_F (MainAppProgramTest, ASecondStartWithoutADisplayStillHandsOverToTheRunningCopy)
{
    const auto lockFd = ::open (instanceLockFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE (lockFd, 0);
    struct flock lock
    {
    };
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ (::fcntl (lockFd, F_SETLK, &lock), 0);

    juce::StringArray received;
    InstanceChannel running (
        "Padlinks Routa", [&] (const juce::String& commandLine) { received.add (commandLine); }, runtime);
    ASSERT_TRUE (running.isListening());

    const auto run = runWithPrivateVar (
        privateVar, { { "DISPLAY", nullptr }, { "XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8() } });
    ::close (lockFd);

    EXPECT_TRUE (run.exited) << "ended by a signal";
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.errorLines.isEmpty()) << run.errorLines.joinIntoString ("\n");
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));

    // As every second start does, it stored the default mappings.
    const auto settings = privateVar.getChildFile ("ZelvikAudio/Padlinks");
    EXPECT_TRUE (settings.isDirectory());
    KestromPlus::Impl::setSettingsRootForTesting (privateVar);
    juce::PropertiesFile stored (KestromPlus::Impl::makeSettingsOptions());
    KestromPlus::Impl::setSettingsRootForTesting ({});
    EXPECT_TRUE (stored.getFile().isAChildOf (settings)) << stored.getFile().getFullPathName();
    EXPECT_TRUE (stored.getValue ("modes").startsWith ("<modes current=\"cubase\"")) << stored.getValue ("modes");
}
