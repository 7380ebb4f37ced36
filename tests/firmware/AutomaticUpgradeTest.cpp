// Automatic runs through the real launch against the simulated device and a
// firmware server on the loopback interface, in simulated time. The editor's
// own way in (key F) and the successful runs: tests/app/AutomaticUpgradeTest.cpp.
#include "firmware/UpgraderLaunch.h"

#include "AutomaticRunSupport.h"
#include "FlashTestSupport.h"
#include "WizardTestSupport.h"
#include "tests/support/LoopbackFirmwareServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace zelvik;

namespace
{
constexpr int restartMs = 500;
constexpr const char* catalogue =
    R"(<firmwares><firmware pid="26" name="Padlinks" version="1.0" fw="images/padlink_v10.bin"/></firmwares>)";

// The stack's depth where this is called; only compared between calls from the same place.
std::uintptr_t stackMark()
{
    volatile char mark = 0;
    return reinterpret_cast<std::uintptr_t> (&mark);
}
} // namespace

// A device that fails every upgrade (it says "done" instead of acknowledging
// the reset) in the repeat mode: the failed cycles are not counted, so only
// Escape ends the run. Each new cycle starts from the message loop, at the
// same depth of the stack as the one before.
TEST (AutomaticUpgrade, FailedRepeatCyclesEachStartOnAFreshStack)
{
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    auto counting = std::make_shared<test::CountingBackend> (ports);
    midi::ScopedBackend scopedBackend (counting);
    test::ScopedOptions options;
    test::SimulatedTime time (ports, restartMs);

    testing_support::LoopbackFirmwareServer server;
    ASSERT_TRUE (server.isRunning());
    const auto image = test::makeImage (1024);
    server.putFile ("firmware.xml", catalogue);
    server.putFile ("images/padlink_v10.bin", image.data(), image.size());
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());

    sim::SimulatedDevice::Settings settings;
    settings.replugDelayMs = restartMs;
    sim::SimulatedDevice device (ports, settings);
    device.setNoResetAck (true);
    time.watch (&device);

    constexpr int cycles = 4;
    FirmwareUpgradeComponent* wizard = nullptr;
    std::vector<std::uintptr_t> eraseDepths;
    bool inErase = false;
    time.onWait = [&] (int milliseconds)
    {
        // The Erase step's first wait, once per cycle.
        if (milliseconds == 100 && !inErase)
        {
            inErase = true;
            eraseDepths.push_back (stackMark());
        }
        // After the last run, in the Upgrade step's waits: the choosers took the
        // focus; the wizard gets it back before the key.
        if (milliseconds == 800)
        {
            inErase = false;
            if (eraseDepths.size() == cycles)
                test::focusReturnsTo (*wizard);
        }
        if (milliseconds == 300 && eraseDepths.size() == cycles)
        {
            EXPECT_TRUE (test::focusReturnsTo (*wizard));
            test::postKey (*wizard->getTopLevelComponent(), juce::KeyPress (juce::KeyPress::escapeKey));
        }
    };

    std::optional<test::BoxObserver> observer;
    test::Script script (
        {
            [&]
            {
                auto* dialog = dynamic_cast<UpgradeDialogWindow*> (test::topModal());
                wizard = dialog != nullptr ? dynamic_cast<FirmwareUpgradeComponent*> (dialog->getContentComponent())
                                           : nullptr;
                if (wizard == nullptr || juce::Component::getCurrentlyFocusedComponent() != wizard)
                    return false;
                test::postKey (*dialog, juce::KeyPress ('a'));
                test::postKey (*dialog, juce::KeyPress ('s'));
                return true;
            },
            [&]
            {
                if (!autoMode || !repeatMode)
                    return false;
                observer.emplace();
                wizard->getStepButton (0).triggerClick();
                return true;
            },
            [&] {
                return device.getPacketCounts().reset == cycles && abortRequested && !stepBusy &&
                       test::focusReturnsTo (*wizard);
            },
            [&]
            {
                test::postKey (*wizard->getTopLevelComponent(), juce::KeyPress ('a'));
                return true;
            },
            [&]
            {
                if (autoMode)
                    return false;
                dynamic_cast<UpgradeDialogWindow&> (*wizard->getTopLevelComponent()).closeButtonPressed();
                return true;
            },
        },
        6000);

    runFirmwareUpgrader (26, nullptr, false, true);

    ASSERT_TRUE (script.finished()) << script.stepsDone();
    ASSERT_EQ (eraseDepths.size(), (size_t)cycles);
    // The first cycle comes from the Connect button, the others from the message loop.
    EXPECT_EQ (eraseDepths[2], eraseDepths[1]);
    EXPECT_EQ (eraseDepths[3], eraseDepths[1]);

    EXPECT_EQ (cycleCount, 0) << "failed cycles are not counted";
    EXPECT_FALSE (repeatMode);
    const juce::String failure = "Firmware Upgrade Error: Your firmware has been upgraded! Power off your unit and "
                                 "wait for 5 seconds, then turn back on for changes to take effect";
    EXPECT_EQ (observer->boxes, juce::StringArray (std::vector<juce::String> (cycles, failure).data(), cycles));
    EXPECT_EQ (device.getErrorCount(), 0);
    EXPECT_EQ (server.countRequests ("images/padlink_v10.bin"), cycles);
    EXPECT_EQ (counting->openPorts(), 0);
}
