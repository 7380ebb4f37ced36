#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Written by the handler, which may do little else: a byte wakes the message thread, which waits on the other end.
std::atomic<int> wakeUpEnd{ -1 };

void onSignal (int)
{
    const auto savedErrno = errno;
    const auto fd = wakeUpEnd.load();
    if (fd >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

const std::vector<int>& QuitSignals::signals()
{
    static const std::vector<int> all = { SIGTERM, SIGHUP };
    return all;
}

QuitSignals::QuitSignals (std::function<void()> onSignalArrived) : callback (std::move (onSignalArrived))
{
    jassert (wakeUpEnd.load() < 0);
    // A full pipe already holds a wake-up, so the handler never waits.
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    wakeUpEnd = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0],
                                              [this] (int fd)
                                              {
                                                  char bytes[64];
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }
                                                  callback();
                                              });

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    // Calls under way elsewhere (a read of a child's output) go on rather than fail.
    action.sa_flags = SA_RESTART;
    for (const auto signal : signals())
    {
        previous.emplace_back();
        ::sigaction (signal, &action, &previous.back());
    }
}

QuitSignals::~QuitSignals()
{
    for (size_t i = 0; i < previous.size(); ++i)
        ::sigaction (signals()[i], &previous[i], nullptr);

    if (pipeEnds[0] < 0)
        return;

    wakeUpEnd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
