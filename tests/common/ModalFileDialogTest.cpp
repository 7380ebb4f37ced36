#include "common/ModalFileDialog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{

// Environment variables set (or unset) for a scope, and put back as they were.
class ScopedEnvironment
{
public:
    ~ScopedEnvironment()
    {
        for (const auto& [name, old] : saved)
        {
            if (old)
                ::setenv (name.c_str(), old->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    void set (const std::string& name, const std::optional<std::string>& value)
    {
        if (saved.count (name) == 0)
            saved[name] = read (name);
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    static std::optional<std::string> read (const std::string& name)
    {
        const auto* value = std::getenv (name.c_str());
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

// Stands in for zenity and kdialog: writes its name and the variables it was started with, and ends as a cancelled
// dialog does.
constexpr const char* fakeDialog = R"(#!/bin/sh
{ echo "program=${0##*/}"; echo "GDK_BACKEND=${GDK_BACKEND-(unset)}"; echo "QT_QPA_PLATFORM=${QT_QPA_PLATFORM-(unset)}"; } > '@RECORD@.part' && mv '@RECORD@.part' '@RECORD@'
exit 1
)";

// Puts a fake zenity and kdialog into bin, each writing its record to record.
bool installFakeDialogs (const juce::File& bin, const juce::File& record)
{
    if (!bin.createDirectory())
        return false;
    for (const auto* name : { "zenity", "kdialog" })
    {
        const auto script = bin.getChildFile (name);
        if (!script.replaceWithText (juce::String (fakeDialog).replace ("@RECORD@", record.getFullPathName()), false,
                                     false, "\n") ||
            !script.setExecutePermission (true))
            return false;
    }
    return true;
}

} // namespace

// Under Wayland, zenity and kdialog would open Wayland windows that the window manager cannot keep above the
// program's X window: they are started on the X display instead. Only the dialog gets the variables: afterwards the
// program's own environment is as it was, so a browser it starts later keeps the session's choice.
TEST (ModalFileDialog, UnderWaylandTheNativeDialogStartsOnTheXDisplay)
{
    const auto scratch = testing_support::uniqueTempChild ("routa-dialog-environment");
    ASSERT_TRUE (scratch.createDirectory());
    const auto bin = scratch.getChildFile ("bin");
    const auto record = scratch.getChildFile ("record");
    ASSERT_TRUE (installFakeDialogs (bin, record));

    using Value = std::optional<std::string>;
    const Value unset;
    const struct
    {
        const char* what;
        Value wayland, display, kdeSession, gdkBefore, qtBefore;
        const char *program, *gdkSeen, *qtSeen;
    } rows[] = {
        { "an X session", unset, ":0", unset, unset, unset, "zenity", "(unset)", "(unset)" },
        { "an X session with the user's own backends", unset, ":0", unset, "wayland", "wayland", "zenity", "wayland",
          "wayland" },
        { "a Wayland session, empty WAYLAND_DISPLAY", "", ":0", unset, unset, unset, "zenity", "(unset)", "(unset)" },
        { "a Wayland session", "wayland-0", ":0", unset, unset, unset, "zenity", "x11", "xcb" },
        { "a Wayland session with the user's own backends", "wayland-0", ":0", unset, "wayland", "wayland", "zenity",
          "x11", "xcb" },
        { "a KDE Wayland session", "wayland-0", ":0", "true", unset, unset, "kdialog", "x11", "xcb" },
        { "a Wayland session without XWayland", "wayland-0", "", unset, unset, unset, "zenity", "(unset)", "(unset)" },
    };

    // JUCE's file dialog moves the working folder.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        record.deleteFile();
        {
            ScopedEnvironment environment;
            environment.set ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toStdString());
            environment.set ("WAYLAND_DISPLAY", row.wayland);
            environment.set ("DISPLAY", row.display);
            environment.set ("KDE_FULL_SESSION", row.kdeSession);
            environment.set ("GDK_BACKEND", row.gdkBefore);
            environment.set ("QT_QPA_PLATFORM", row.qtBefore);

            const auto chosen = modalfiledialog::askNatively (modalfiledialog::Purpose::save, "Save Mapping",
                                                              scratch.getChildFile ("mapping.routa"), "*.routa");
            EXPECT_EQ (chosen, juce::File());

            EXPECT_EQ (ScopedEnvironment::read ("GDK_BACKEND"), row.gdkBefore);
            EXPECT_EQ (ScopedEnvironment::read ("QT_QPA_PLATFORM"), row.qtBefore);
        }
        ASSERT_TRUE (record.existsAsFile()) << "no dialog was started";
        EXPECT_EQ (juce::StringArray::fromLines (record.loadFileAsString().trimEnd()),
                   juce::StringArray (juce::String ("program=") + row.program,
                                      juce::String ("GDK_BACKEND=") + row.gdkSeen,
                                      juce::String ("QT_QPA_PLATFORM=") + row.qtSeen));
    }

    workingFolder.setAsCurrentWorkingDirectory();
    scratch.deleteRecursively();
}

// A quit (a logout's SIGTERM) can come while an event that opens a dialog still waits in the queue. JUCE would start
// the dialog and then wait for the user to close it, with no loop left to end the wait: the program would outlive
// its quit. In a copy of this program of its own, since a quit request cannot be taken back.
TEST (ModalFileDialog, AfterAQuitRequestNoDialogOpens)
{
    const auto scratch = testing_support::uniqueTempChild ("routa-dialog-after-quit");
    ASSERT_TRUE (scratch.createDirectory());
    const auto bin = scratch.getChildFile ("bin");
    const auto record = scratch.getChildFile ("record");
    ASSERT_TRUE (installFakeDialogs (bin, record));

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ScopedEnvironment environment;
            environment.set ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toStdString());
            juce::MessageManager::getInstance()->stopDispatchLoop();
            const auto chosen = modalfiledialog::askNatively (modalfiledialog::Purpose::save, "Save Mapping",
                                                              scratch.getChildFile ("mapping.routa"), "*.routa");
            // The copy made a folder of its own, which goes with it.
            const auto started = record.exists();
            scratch.deleteRecursively();
            if (started)
                std::fprintf (stderr, "a dialog was started\n");
            std::_Exit (chosen == juce::File() && !started ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    scratch.deleteRecursively();
}
