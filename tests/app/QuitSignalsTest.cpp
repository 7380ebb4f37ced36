#include "app/QuitSignals.h"
#include "tests/support/ModalResponder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <unistd.h>

using testing_support::pump;
using testing_support::pumpUntil;

namespace
{

std::atomic<int> earlierHandlerCalls{ 0 };

void earlierHandler (int) { ++earlierHandlerCalls; }

// A handler the test process had before, in place of the default that would end it; put back afterwards.
class EarlierHandling
{
public:
    explicit EarlierHandling (int signalToTake) : signal (signalToTake)
    {
        struct sigaction action
        {
        };
        action.sa_handler = earlierHandler;
        sigemptyset (&action.sa_mask);
        ::sigaction (signal, &action, &saved);
        earlierHandlerCalls = 0;
    }

    ~EarlierHandling() { ::sigaction (signal, &saved, nullptr); }

private:
    const int signal;
    struct sigaction saved
    {
    };
};

} // namespace

TEST (QuitSignals, TermAndHangUpReachTheMessageThreadAndTheEarlierHandlingComesBackAfterwards)
{
    EXPECT_EQ (QuitSignals::signals(), (std::vector<int>{ SIGTERM, SIGHUP }));

    for (const auto signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (signal));
        const EarlierHandling earlier (signal);
        int calls = 0;
        bool onMessageThread = false;
        {
            const QuitSignals quitSignals (
                [&]
                {
                    ++calls;
                    onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                });

            // The handler itself only wakes the message loop up.
            ::raise (signal);
            EXPECT_EQ (calls, 0);
            EXPECT_TRUE (pumpUntil ([&] { return calls == 1; }));
            EXPECT_TRUE (onMessageThread);

            // Several at once, from another thread as the system's may come.
            std::thread sender (
                [signal]
                {
                    ::kill (::getpid(), signal);
                    ::kill (::getpid(), signal);
                });
            sender.join();
            EXPECT_TRUE (pumpUntil ([&] { return calls >= 2; }));
            pump (50);
            EXPECT_LE (calls, 3);
            EXPECT_EQ (earlierHandlerCalls, 0);
        }

        const auto callsBefore = calls;
        ::raise (signal);
        EXPECT_EQ (earlierHandlerCalls, 1) << "the earlier handler is back";
        pump (50);
        EXPECT_EQ (calls, callsBefore);
    }
}

// A modal dialog runs a dispatch loop of its own until it closes; a signal must reach that loop as well.
TEST (QuitSignals, ASignalReachesTheLoopOfAModalDialog)
{
    const EarlierHandling earlier (SIGTERM);
    juce::Component dialog;
    dialog.setBounds (0, 0, 100, 60);
    dialog.addToDesktop (0);
    dialog.setVisible (true);

    const QuitSignals quitSignals ([&] { dialog.exitModalState (7); });

    // Sent from another thread once the dialog's own loop runs, which hands this message out.
    std::thread sender;
    bool sentWhileModal = false;
    juce::MessageManager::callAsync (
        [&]
        {
            sentWhileModal = dialog.isCurrentlyModal();
            sender = std::thread ([] { ::kill (::getpid(), SIGTERM); });
        });
    // Should the signal not arrive, the dialog closes by itself and the test fails instead of hanging.
    struct GiveUp final : juce::Timer
    {
        explicit GiveUp (juce::Component& c) : dialogToClose (c) { startTimer (testing_support::generousWaitMs); }
        ~GiveUp() override { stopTimer(); }
        void timerCallback() override { dialogToClose.exitModalState (-1); }
        juce::Component& dialogToClose;
    } giveUp (dialog);
    const auto result = dialog.runModalLoop();
    if (sender.joinable())
        sender.join();

    EXPECT_TRUE (sentWhileModal);
    EXPECT_EQ (result, 7);
    EXPECT_EQ (earlierHandlerCalls, 0);
}
