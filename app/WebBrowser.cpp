#include "app/WebBrowser.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace webbrowser
{

namespace
{

constexpr const char* opener = "xdg-open";
// Often enough that a finished xdg-open does not linger as a zombie for long; idle while none runs.
constexpr int collectIntervalMs = 200;

void reportFailure (const juce::String& address)
{
    std::fprintf (stderr, "cannot open %s in a web browser\n", address.toRawUTF8());
}

class Children final : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~Children() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (Children)

    void add (pid_t pid, const juce::String& address)
    {
        running.push_back ({ pid, address });
        startTimer (collectIntervalMs);
    }

private:
    struct Child
    {
        pid_t pid;
        juce::String address;
    };

    // Asks for these children only: waiting for any child would take the statuses JUCE's ChildProcess waits for.
    void timerCallback() override
    {
        for (auto it = running.begin(); it != running.end();)
        {
            int status = 0;
            const auto result = ::waitpid (it->pid, &status, WNOHANG);
            if (result == 0)
            {
                ++it;
                continue;
            }

            if (result != it->pid || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
                reportFailure (it->address);
            it = running.erase (it);
        }

        if (running.empty())
            stopTimer();
    }

    std::vector<Child> running;
};

JUCE_IMPLEMENT_SINGLETON (Children)

} // namespace

void open (const juce::String& address)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (int fd : { 0, 1, 2 })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // Our X connection, sockets and files are not the browser's business.
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    // In a session of its own, as a desktop starts it: a browser that xdg-open starts outlives the editor and is not
    // hit by a Ctrl+C meant for it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    const juce::String program (opener);
    char* const arguments[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (address.toRawUTF8()),
                                nullptr };
    pid_t pid = 0;
    const auto error = posix_spawnp (&pid, opener, &actions, &attributes, arguments, environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (error != 0)
        reportFailure (address);
    else
        Children::getInstance()->add (pid, address);
}

} // namespace webbrowser
