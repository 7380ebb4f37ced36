// A name server that reads every query and answers none, as on a machine
// whose network is down behind a configured resolver. It needs a network and
// mount namespace of the test's own, where it is the only entry of
// /etc/resolv.conf: runInOwnNamespace starts the current test again in a child
// process that has them, and the test sets the server up there.
#pragma once

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support
{

// A name no file lists: its lookup goes to the name server alone.
inline constexpr const char* unansweredHostName = "firmware.routa.test";

class SilentNameServer
{
public:
    // Set in the child process that runInOwnNamespace starts.
    static constexpr const char* namespaceVariable = "ROUTA_TEST_IN_OWN_NETWORK_NAMESPACE";

    static bool inOwnNamespace() { return std::getenv (namespaceVariable) != nullptr; }

    struct Run
    {
        bool skipped = false; // the machine allows no such namespace, or the child skipped
        bool passed = false;
        std::string output; // the child's, or why it could not start
    };

    // Runs the current test again in a child process in a network and mount
    // namespace of its own, and returns how it went. Ends the child after
    // timeoutSeconds.
    static Run runInOwnNamespace (int timeoutSeconds)
    {
        Run run;
        const auto probe = spawnAndWait ({ "unshare", "--net", "--mount", "--", "true" }, 30);
        if (probe.first != 0)
        {
            run.skipped = true;
            run.output = "this machine allows no private network and mount namespace (it takes root): " + probe.second;
            return run;
        }

        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto program =
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        const auto [status, output] =
            spawnAndWait ({ "unshare", "--net", "--mount", "--", program,
                            std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name() },
                          timeoutSeconds, namespaceVariable);
        run.output = output;
        run.skipped = status == 0 && output.find ("[  SKIPPED ]") != std::string::npos;
        run.passed = status == 0 && output.find ("[  PASSED  ] 1 test") != std::string::npos;
        return run;
    }

    // In the namespace: makes the loopback interface usable, puts a
    // resolv.conf that names 127.0.0.1 alone (a lookup it never answers gives
    // up after 20 s) and a hosts line "files dns" in place of the system's,
    // and listens on 127.0.0.1:53.
    SilentNameServer()
    {
        if (!inOwnNamespace())
        {
            problem = "not in a namespace of its own";
            return;
        }
        folder.createDirectory();
        if (!bringLoopbackUp())
        {
            fail ("cannot bring the loopback interface up");
            return;
        }
        if (!bindOver ("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:20 attempts:1\n"))
            return;
        // Without the file the C library looks names up by DNS first anyway.
        if (juce::File ("/etc/nsswitch.conf").existsAsFile() &&
            !bindOver ("/etc/nsswitch.conf", nsswitchWithPlainHostLookup()))
            return;
        if (!listen())
            return;
        reader = std::thread ([this] { serve(); });
    }

    ~SilentNameServer()
    {
        stopping = true;
        if (reader.joinable())
            reader.join();
        if (socketFd >= 0)
            ::close (socketFd);
        for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
            ::umount2 (it->c_str(), MNT_DETACH);
        folder.deleteRecursively();
    }

    SilentNameServer (const SilentNameServer&) = delete;
    SilentNameServer& operator= (const SilentNameServer&) = delete;

    bool isRunning() const { return reader.joinable(); }
    const std::string& whyNot() const { return problem; }

    int queries() const { return received; }

    // From now on every query held, and every later one, is answered with a
    // server failure, so the lookups under way end.
    void letGo() { lettingGo = true; }

    // The names of this process's threads, the ones lookups run on included.
    static juce::StringArray threads()
    {
        juce::StringArray names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());
        return names;
    }

private:
    struct Query
    {
        std::vector<unsigned char> bytes;
        sockaddr_in from{};
    };

    static std::pair<int, std::string> spawnAndWait (const std::vector<std::string>& command, int timeoutSeconds,
                                                     const char* extraVariable = nullptr)
    {
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back (*entry);
        if (extraVariable != nullptr)
            environment.push_back (std::string (extraVariable) + "=1");
        std::vector<char*> environmentPointers, arguments;
        for (auto& entry : environment)
            environmentPointers.push_back (entry.data());
        environmentPointers.push_back (nullptr);
        auto argumentCopies = command;
        for (auto& argument : argumentCopies)
            arguments.push_back (argument.data());
        arguments.push_back (nullptr);

        int pipeFds[2];
        if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
            return { -1, "no pipe" };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 2);
        pid_t pid = 0;
        const auto spawned =
            posix_spawnp (&pid, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeFds[1]);
        if (spawned != 0)
        {
            ::close (pipeFds[0]);
            return { -1, std::string ("cannot start ") + command[0] };
        }

        std::string output;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutSeconds * 1000;
        char buffer[4096];
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            pollfd wanted{ pipeFds[0], POLLIN, 0 };
            if (now >= deadline || ::poll (&wanted, 1, (int)(deadline - now)) <= 0)
            {
                ::kill (pid, SIGKILL);
                output += "\n[ended after " + std::to_string (timeoutSeconds) + " s]\n";
                break;
            }
            const auto count = ::read (pipeFds[0], buffer, sizeof (buffer));
            if (count <= 0)
                break;
            output.append (buffer, (size_t)count);
        }
        ::close (pipeFds[0]);

        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, output };
    }

    bool fail (const std::string& what)
    {
        problem = what + ": " + std::strerror (errno);
        return false;
    }

    static bool bringLoopbackUp()
    {
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl (fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = (short)(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = up && ::ioctl (fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0)
            ::close (fd);
        return up;
    }

    // The system's nsswitch.conf with host names looked up in /etc/hosts and
    // then by DNS alone: no other service (a local caching resolver) answers.
    static juce::String nsswitchWithPlainHostLookup()
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/etc/nsswitch.conf").loadFileAsString());
        juce::StringArray kept;
        for (auto& line : lines)
            if (!line.trimStart().startsWith ("hosts:"))
                kept.add (line);
        kept.add ("hosts: files dns");
        return kept.joinIntoString ("\n") + "\n";
    }

    bool bindOver (const char* path, const juce::String& content)
    {
        const auto file = folder.getChildFile (juce::File (path).getFileName());
        if (!file.replaceWithText (content))
            return fail (std::string ("cannot write ") + file.getFullPathName().toStdString());
        if (::mount (file.getFullPathName().toRawUTF8(), path, nullptr, MS_BIND, nullptr) != 0)
            return fail (std::string ("cannot mount over ") + path);
        mounted.emplace_back (path);
        return true;
    }

    bool listen()
    {
        socketFd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (53);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (socketFd < 0 || ::bind (socketFd, (const sockaddr*)&address, sizeof (address)) != 0)
            return fail ("cannot listen on 127.0.0.1:53");
        return true;
    }

    void serve()
    {
        std::vector<Query> held;
        while (!stopping)
        {
            pollfd wanted{ socketFd, POLLIN, 0 };
            if (::poll (&wanted, 1, 50) > 0)
            {
                Query query;
                query.bytes.resize (4096);
                socklen_t length = sizeof (query.from);
                const auto count =
                    ::recvfrom (socketFd, query.bytes.data(), query.bytes.size(), 0, (sockaddr*)&query.from, &length);
                if (count >= 12)
                {
                    query.bytes.resize ((size_t)count);
                    held.push_back (std::move (query));
                    ++received;
                }
            }
            if (lettingGo)
            {
                for (auto& query : held)
                    answerWithFailure (query);
                held.clear();
            }
        }
    }

    // The query itself, marked as an answer with the code for a server failure.
    void answerWithFailure (Query& query) const
    {
        query.bytes[2] = (unsigned char)(query.bytes[2] | 0x80);
        query.bytes[3] = 0x82;
        ::sendto (socketFd, query.bytes.data(), query.bytes.size(), 0, (const sockaddr*)&query.from,
                  sizeof (query.from));
    }

    juce::File folder = uniqueTempChild ("routa-silent-name-server");
    std::vector<std::string> mounted;
    int socketFd = -1;
    std::thread reader;
    std::atomic<bool> stopping{ false }, lettingGo{ false };
    std::atomic<int> received{ 0 };
    std::string problem;
};

} // namespace testing_support
