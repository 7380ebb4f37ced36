#include "EditorTestSupport.h"

#include "FreshDesktop.h"
#include "app/MainApp.h"
#include "common/ProcFiles.h"
#include "device/KestromPlusImpl.h"
#include "tests/support/OwnProcess.h"
#include "tests/support/ProcessState.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/WaitingXEvents.h"

#include <csignal>
#include <cstring>
#include <future>
#include <map>
#include <optional>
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
                                  return InstanceChannel::notifyRunningInstance (name, "--whatever",
                                                                                 InstanceChannel::defaultFolder (name),
                                                                                 testing_support::generousWaitMs);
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
        testing_support::runInOwnProcess (
            [&]
            {
                const auto scratch = makeScratch ("routa-main-app-process");
                KestromPlus::Impl::setSettingsRootForTesting (scratch.getChildFile ("settings"));
                InstanceChannel::setDefaultFolderForTesting (scratch.getChildFile ("channel"));
                body();
                scratch.deleteRecursively();
            });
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

// A start of the program, or another command, that runs while the test goes on.
struct StartedProgram
{
    pid_t pid = 0;   // 0: it could not be started
    int errors = -1; // the read end of its standard error
};

// Starts the program, or another command, with privateVar mounted on /var.
StartedProgram startWithPrivateVar (const juce::File& privateVar, const std::map<std::string, const char*>& changes,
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

    if (spawned != 0)
    {
        ::close (errors[0]);
        return {};
    }
    return { pid, errors[0] };
}

// Waits for the start to end and collects its standard error. A start that does not end in time (a window after all)
// is ended, and fails the test.
ProgramRun waitForEnd (const StartedProgram& started, int timeoutMs = 60000)
{
    ProgramRun run;
    std::string text;
    if (started.pid != 0)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
        char buffer[4096];
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd wanted{ started.errors, POLLIN, 0 };
            if (now >= deadline || ::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            {
                ::kill (started.pid, SIGKILL);
                break;
            }
            const auto count = ::read (started.errors, buffer, sizeof (buffer));
            if (count <= 0)
                break;
            text.append (buffer, (size_t)count);
        }

        int status = 0;
        if (::waitpid (started.pid, &status, 0) == started.pid)
        {
            run.exited = WIFEXITED (status);
            run.exitCode = run.exited ? WEXITSTATUS (status) : -1;
        }
    }
    if (started.errors >= 0)
        ::close (started.errors);

    for (auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.c_str())))
        // A Debug build also says what JUCE does.
        if (line.isNotEmpty() && !line.startsWith ("JUCE v") && !line.startsWith ("Another instance is running"))
            run.errorLines.add (line);
    return run;
}

// Runs the program, or another command, with privateVar mounted on /var, and collects its standard error.
ProgramRun runWithPrivateVar (const juce::File& privateVar, const std::map<std::string, const char*>& changes,
                              const char* program = ROUTA_APP_PROGRAM)
{
    return waitForEnd (startWithPrivateVar (privateVar, changes, program));
}

bool privateVarPossible (const juce::File& privateVar)
{
    const auto run = runWithPrivateVar (privateVar, {}, "/bin/true");
    return run.exited && run.exitCode == 0;
}

// Over the editor's state, which the tests that click on the program's window read their places from.
class MainAppProgramTest : public EditorStateTest
{
protected:
    void SetUp() override
    {
        EditorStateTest::SetUp();
        ASSERT_TRUE (privateVar.getChildFile ("tmp").createDirectory());
        ASSERT_TRUE (runtime.createDirectory());
        ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
        if (!privateVarPossible (privateVar))
            GTEST_SKIP() << "this machine allows no mount namespace, and the program would share the machine's "
                            "single-instance lock and settings";
    }

    void TearDown() override
    {
        scratch.deleteRecursively();
        EditorStateTest::TearDown();
    }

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
    // Held until the program has run on it: other tests start X servers meanwhile.
    const testing_support::UnservedDisplay unused (4987, 5986);
    ASSERT_TRUE (unused.isHeld()) << "no display number from 4987 on could be held";
    const auto unusedName = unused.getName();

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
        // Without DISPLAY, JUCE tries display 0: held for the row, unless a server has it already.
        std::optional<testing_support::UnservedDisplay> displayZero;
        if (c.display.isEmpty() && !displayZero.emplace (0, 0).isHeld())
        {
            std::cout << "[   NOTE   ] display 0 is taken here (by a server or its lock); "
                         "the row with DISPLAY unset is left out"
                      << std::endl;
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

//==============================================================================
// The program on an X server of the test's own, as at the start of a session: no window manager, no other client.
namespace
{

constexpr const char* mainWindowTitle = "Padlinks Routa V2.05";

// What the settings file under the private /var holds for the mappings.
juce::String storedModesUnder (const juce::File& privateVar)
{
    KestromPlus::Impl::setSettingsRootForTesting (privateVar);
    const juce::PropertiesFile stored (KestromPlus::Impl::makeSettingsOptions());
    KestromPlus::Impl::setSettingsRootForTesting ({});
    return stored.getValue ("modes");
}

// Ends every process that runs the script, whoever its parent is now.
void endProcessesRunning (const juce::File& script)
{
    const auto path = script.getFullPathName().toStdString();
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        const auto arguments = procfiles::read (pid, "cmdline");
        // The shell's arguments are its name and the script's path, each ended by a zero byte.
        if (pid > 0 && arguments.find (path + '\0') != std::string::npos)
            ::kill (pid, SIGKILL);
    }
}

// Whether the process ends within the time; it stays to be waited for.
bool endsWithin (pid_t pid, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    for (;;)
    {
        siginfo_t info{};
        if (::waitid (P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (20);
    }
}

// Does what a user does until it has its effect: a click that came while the program had not yet shown its final
// window went elsewhere. A click that comes while the effect is on its way meets a blocked editor.
bool untilItWorks (const std::function<void()>& act, const std::function<bool()>& worked)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)testing_support::generousWaitMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        act();
        if (testing_support::waitUntil (worked, 5000))
            return true;
    }
    return worked();
}

class MainAppDesktopTest : public MainAppProgramTest
{
protected:
    void SetUp() override
    {
        MainAppProgramTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE (server.isRunning()) << "Xvfb did not start";
        ASSERT_TRUE (fakeBin.createDirectory().wasOk());
    }

    void TearDown() override
    {
        // A fake dialog that the program failed to end would outlive the test, and a program ended for not ending
        // leaves its socket, which JUCE does not delete with the folder.
        endProcessesRunning (fakeBin.getChildFile ("zenity"));
        ::unlink (runtime.getChildFile ("Padlinks-Routa.socket").getFullPathName().toRawUTF8());
        MainAppProgramTest::TearDown();
    }

    // Starts the program on the test's server, with nothing stored yet, and waits until it listens for later starts,
    // which it does once its window is made.
    StartedProgram start()
    {
        privateVar.getChildFile ("ZelvikAudio").deleteRecursively();
        const auto path = fakeBin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {});
        const auto started =
            startWithPrivateVar (privateVar, { { "DISPLAY", server.getName().toRawUTF8() },
                                               { "XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8() },
                                               { "PATH", path.toRawUTF8() },
                                               { "KDE_FULL_SESSION", nullptr } });
        const auto socket = runtime.getChildFile ("Padlinks-Routa.socket");
        testing_support::waitUntil ([&] { return started.pid == 0 || socket.exists() || endsWithin (started.pid, 0); });
        EXPECT_TRUE (socket.exists()) << "the program did not come up";
        return started;
    }

    // A native file dialog that stays open until it is ended, as zenity's does while the user thinks; it writes its
    // process id to the returned file.
    juce::File installWaitingZenity()
    {
        const auto pidFile = scratch.getChildFile ("zenity.pid");
        const auto zenity = fakeBin.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\n"
                                "echo $$ > '" +
                                    pidFile.getFullPathName() +
                                    "'\n"
                                    "while :; do sleep 0.05; done\n",
                                false, false, "\n");
        zenity.setExecutePermission (true);
        return pidFile;
    }

    testing_support::FreshXServer server;
    const juce::File fakeBin = scratch.getChildFile ("bin");
};

} // namespace

// JUCE only looks the window manager's atoms up; on a server where nobody made them its window would carry no
// WM_PROTOCOLS, and a window manager started later would kill the program at the close button.
TEST_F (MainAppDesktopTest, OnAFreshDisplayTheWindowTakesTheWindowManagersCloseRequest)
{
    const auto started = start();
    testing_support::DesktopView desktop (server.getName());
    ASSERT_TRUE (desktop.isConnected());
    const auto window = desktop.waitForWindow (mainWindowTitle);
    EXPECT_NE (window, 0u) << "no window";

    const auto protocols = desktop.protocolsOf (window);
    EXPECT_TRUE (protocols.contains ("WM_DELETE_WINDOW")) << protocols.joinIntoString (" ");
    EXPECT_TRUE (protocols.contains ("WM_TAKE_FOCUS")) << protocols.joinIntoString (" ");

    // The close button, as a window manager hands it over.
    bool requestSent = true;
    const auto closeButton = [&]
    { requestSent = desktop.askToClose (desktop.waitForWindow (mainWindowTitle)) && requestSent; };
    EXPECT_TRUE (untilItWorks (closeButton, [&] { return endsWithin (started.pid, 0); })) << "it did not close";
    EXPECT_TRUE (requestSent) << "the server has no atoms for a close request";
    const auto run = waitForEnd (started, 30000);
    EXPECT_TRUE (run.exited) << "ended by a signal";
    EXPECT_EQ (run.exitCode, 0) << run.errorLines.joinIntoString ("\n");
    EXPECT_TRUE (storedModesUnder (privateVar).startsWith ("<modes current=\"cubase\""));
}

// A desktop ends its programs with SIGTERM at logout and shutdown; a closed terminal sends SIGHUP. Either is a quit:
// the mappings are stored and the exit is clean, whatever dialog is open, and a native file dialog ends with it.
TEST_F (MainAppDesktopTest, TermAndHangUpQuitAndStoreTheSettingsWhateverIsOpen)
{
    enum class Open
    {
        nothing,
        chooser,   // a JUCE dialog that runs a modal loop of its own
        aboutBox,  // a JUCE dialog that blocks the editor without a loop of its own
        fileDialog // the native dialog, a child process JUCE waits for in a loop of its own
    };
    struct Case
    {
        const char* name;
        int signal;
        Open open;
    };
    const Case cases[] = {
        { "TERM", SIGTERM, Open::nothing },
        { "HUP", SIGHUP, Open::nothing },
        { "TERM with the output chooser open", SIGTERM, Open::chooser },
        { "TERM with the about box open", SIGTERM, Open::aboutBox },
        { "TERM with the save dialog open", SIGTERM, Open::fileDialog },
        { "HUP with the save dialog open", SIGHUP, Open::fileDialog },
    };

    // Where a user clicks: the editor fills the window, which has no frame without a window manager.
    ContentComponent layout;
    const auto centreOf = [&] (Child c) { return child (layout, c).getBounds().getCentre(); };
    const auto logo = layout.getLogoBounds().getCentre();

    const auto zenityPidFile = installWaitingZenity();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zenityPidFile.deleteFile();
        const auto started = start();
        testing_support::DesktopView desktop (server.getName());
        ASSERT_TRUE (desktop.isConnected());
        EXPECT_NE (desktop.waitForWindow (mainWindowTitle), 0u) << "no window";
        const auto clickOnEditor = [&] (juce::Point<int> at)
        { return [&desktop, at] { desktop.click (desktop.waitForWindow (mainWindowTitle), at); }; };

        const auto appears = [&] (const char* title)
        { return [&desktop, title] { return desktop.waitForWindow (title, 0, 0) != 0; }; };
        pid_t zenity = 0;
        const auto zenityRuns = [&]
        {
            zenity = (pid_t)zenityPidFile.loadFileAsString().getIntValue();
            return zenity != 0;
        };
        switch (c.open)
        {
            case Open::nothing:
                break;
            case Open::chooser:
                EXPECT_TRUE (untilItWorks (clickOnEditor (centreOf (connectButton)), appears ("Select your device")));
                break;
            case Open::aboutBox:
                EXPECT_TRUE (untilItWorks (clickOnEditor (logo), appears ("About Padlinks Routa")));
                break;
            case Open::fileDialog:
                EXPECT_TRUE (untilItWorks (clickOnEditor (centreOf (saveButton)), zenityRuns))
                    << "the dialog did not open";
                break;
        }

        ::kill (started.pid, c.signal);
        const auto run = waitForEnd (started, 30000);
        EXPECT_TRUE (run.exited) << "ended by a signal";
        EXPECT_EQ (run.exitCode, 0) << run.errorLines.joinIntoString ("\n");
        const auto modes = storedModesUnder (privateVar);
        EXPECT_TRUE (modes.startsWith ("<modes current=\"cubase\"")) << modes;
        const auto tree = juce::parseXML (modes);
        EXPECT_EQ (tree != nullptr ? tree->getNumChildElements() : 0, 4);

        if (zenity != 0 && testing_support::processRuns (zenity))
        {
            ADD_FAILURE() << "the dialog outlived the program";
            ::kill (zenity, SIGKILL);
        }
    }
}
