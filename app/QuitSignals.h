// SIGTERM, which a desktop sends its programs at logout and shutdown, and SIGHUP end a program at once by default,
// storing nothing. While a QuitSignals lives they reach the message thread instead, as a request to quit: in
// whichever dispatch loop runs, a modal dialog's included.
#pragma once

#include <functional>
#include <vector>

#include <csignal>

class QuitSignals
{
public:
    // The signals taken. SIGINT stays JUCE's, which already quits on it.
    static const std::vector<int>& signals();

    // onSignal runs on the message thread after one of the signals has arrived; several at once may run it once.
    // One at a time.
    explicit QuitSignals (std::function<void()> onSignal);

    // The signals are handled as they were before.
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> callback;
    int pipeEnds[2] = { -1, -1 };
    std::vector<struct sigaction> previous;
};
