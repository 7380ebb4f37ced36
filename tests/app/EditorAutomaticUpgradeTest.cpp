// The whole upgrade as a user starts it from the editor: key F, the warning,
// the dialog, key A and "Connect"; then the wizard runs by itself against the
// simulated device and a firmware server on the loopback interface, in
// simulated time: Connect, Erase (the device restarts in upgrade mode after a
// delay), Activate, Select Version (catalogue and download) and Upgrade.
#include "EditorTestSupport.h"

#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/UpgradeDialogWindow.h"
#include "firmware/UpgraderOptions.h"
#include "tests/firmware/AutomaticRunSupport.h"
#include "tests/firmware/FlashTestSupport.h"
#include "tests/firmware/WizardTestSupport.h"
#include "tests/support/LoopbackFirmwareServer.h"

#include <optional>

using namespace zelvik;

namespace
{
// The delay before the simulated device comes back after it restarts, also given to the simulated
// time.
constexpr int restartMs = 500;
// At 512 bytes a block, 3000 bytes are five full blocks (2560) plus 440 bytes, which makes six
// blocks.
constexpr size_t imageSize = 3000; // six blocks, the last one part-filled
// A single catalogue entry whose image path is the one served in SetUp.
constexpr const char* catalogue =
    R"(<firmwares><firmware pid="26" name="Padlinks" version="1.0" fw="images/padlink_v10.bin"/></firmwares>)";

// Runs the editor against an in-memory MIDI backend wrapped in a counting one, so open ports can
// be checked at the end. It also uses simulated time and a loopback firmware server, whose URL
// override holds only between SetUp and TearDown.
class EditorAutomaticUpgrade : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Fails early if the loopback server did not start, before any file is put on it.
        ASSERT_TRUE (server.isRunning());
        server.putFile ("firmware.xml", catalogue);
        server.putFile ("images/padlink_v10.bin", image.data(), image.size());
        // The URL override is set only once both files are in place.
        url.emplace (server.baseUrl());
    }

    void TearDown() override
    {
        // The URL override goes before the base teardown runs.
        url.reset();
        EditorTest::TearDown();
    }

    std::unique_ptr<sim::SimulatedDevice> plugDevice()
    {
        sim::SimulatedDevice::Settings settings;
        settings.replugDelayMs = restartMs;
        // The device is built on the shared ports, and the simulated time watches it.
        auto device = std::make_unique<sim::SimulatedDevice> (ports, settings);
        time.watch (device.get());
        return device;
    }

    bool flashedIntact (const std::vector<juce::uint8>& flash) const
    {
        // The flash must be the image size rounded up to whole blocks, (3000 + 511) / 512 × 512 =
        // 3072. Only its first 3000 bytes are compared with the image.
        return flash.size() == (imageSize + 511) / 512 * 512 && std::equal (image.begin(), image.end(), flash.begin());
    }

    // Gives nullptr whenever the top modal is not the upgrade dialog.
    UpgradeDialogWindow* dialog() const { return dynamic_cast<UpgradeDialogWindow*> (test::topModal()); }

    // The steps a user takes: key F, OK in the warning, key A (and S), "Connect".
    std::vector<test::Script::Step> startAutomaticRun (bool repeat)
    {
        return {
            [this]
            {
                auto* warning = dynamic_cast<juce::AlertWindow*> (test::topModal());
                // Each step returns false while it is not ready to act, and true once it has
                // acted.
                if (warning == nullptr)
                    return false;
                EXPECT_EQ (warning->getName(), "Firmware Upgrader about to start");
                test::press (*warning, "OK");
                return true;
            },
            [this, repeat]
            {
                wizard = dialog() != nullptr ? dynamic_cast<FirmwareUpgradeComponent*> (dialog()->getContentComponent())
                                             : nullptr;
                // Keys are posted only once the wizard holds the focus, so they reach it.
                if (wizard == nullptr || juce::Component::getCurrentlyFocusedComponent() != wizard)
                    return false;
                // The next step waits until autoMode and repeatMode show that the posted keys took
                // effect.
                test::postKey (*dialog(), juce::KeyPress ('a'));
                if (repeat)
                    test::postKey (*dialog(), juce::KeyPress ('s'));
                return true;
            },
            [this, repeat]
            {
                if (!autoMode || repeatMode != repeat)
                    return false;
                // The observer starts just before Connect is clicked, so the warning box seen
                // earlier is not counted.
                observer.emplace();
                wizard->getStepButton (0).triggerClick();
                return true;
            },
        };
    }

    // Once the run is over: key A off, then the close button.
    std::vector<test::Script::Step> closeDialog (std::function<bool()> runIsOver)
    {
        return {
            [this, runIsOver] { return runIsOver() && test::focusReturnsTo (*wizard); },
            [this]
            {
                // The wizard's state is recorded before key A, so the checks see it as the run
                // left it.
                atEnd.step = wizard->getCurrentStep();
                atEnd.progress = wizard->getProgress();
                atEnd.status = wizard->getStatusText();
                atEnd.enabled = test::enabledButtons (*wizard);
                test::postKey (*dialog(), juce::KeyPress ('a'));
                return true;
            },
            [this]
            {
                if (autoMode)
                    return false;
                dialog()->closeButtonPressed();
                return true;
            },
        };
    }

    struct State
    {
        // These defaults remain only if the recording step never ran.
        int step = 99;
        double progress = -1;
        juce::String status;
        std::vector<bool> enabled;
    };

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    // counting wraps ports, and scopedBackend installs counting, so ports must be declared before
    // both.
    std::shared_ptr<test::CountingBackend> counting = std::make_shared<test::CountingBackend> (ports);
    midi::ScopedBackend scopedBackend{ counting };
    test::ScopedOptions options;
    test::SimulatedTime time{ ports, restartMs };
    testing_support::LoopbackFirmwareServer server;
    std::optional<testing_support::ScopedFirmwareServerUrl> url;
    const test::Bytes image = test::makeImage (imageSize);

    FirmwareUpgradeComponent* wizard = nullptr;
    std::optional<test::BoxObserver> observer;
    State atEnd;
};
} // namespace

TEST_F (EditorAutomaticUpgrade, KeyFRunsTheWholeUpgradeToAnIntactFlash)
{
    auto device = plugDevice();

    auto steps = startAutomaticRun (false);
    for (auto& step :
         closeDialog ([&] { return device->getBlocksAccepted() == 6 && wizard->getCurrentStep() == -1 && !stepBusy; }))
        steps.push_back (step);
    test::Script script (steps, 3000);

    // The script is expected to have finished by the time keyPressed returns, as checked next.
    EXPECT_FALSE (editor().keyPressed (juce::KeyPress ('f')));

    ASSERT_TRUE (script.finished()) << script.stepsDone();
    EXPECT_TRUE (flashedIntact (device->getFlash()));
    EXPECT_EQ (device->getErrorCount(), 0);
    // The device got exactly one reset packet.
    EXPECT_EQ (device->getPacketCounts().reset, 1);
    EXPECT_TRUE (device->waitForMode (sim::SimulatedDevice::Mode::normal, 5000)) << "reset into its new firmware";
    EXPECT_GE (server.countRequests ("firmware.xml"), 1);
    EXPECT_EQ (server.countRequests ("images/padlink_v10.bin"), 1);

    EXPECT_EQ (atEnd.step, -1);
    EXPECT_EQ (atEnd.progress, 0.0);
    EXPECT_EQ (atEnd.status, "Firmware Upgrade");
    // At the end only the first step button is enabled.
    EXPECT_EQ (atEnd.enabled, std::vector<bool> ({ true, false, false, false, false }));
    EXPECT_EQ (observer->boxes, juce::StringArray()) << "the automatic mode asks nothing and reports no success";
    EXPECT_EQ (cycleCount, 1);
    EXPECT_EQ (counting->openPorts(), 0) << "every port closed once the dialog has gone";
    EXPECT_EQ (test::topModal(), nullptr);
}

// Repeat mode: once the first device is flashed and unplugged, the next Connect
// step waits for the next device, which is flashed in turn; Escape ends the run.
TEST_F (EditorAutomaticUpgrade, RepeatModeTakesOneDeviceAfterTheOther)
{
    auto first = plugDevice();
    std::unique_ptr<sim::SimulatedDevice> second;
    std::vector<juce::uint8> firstFlash;
    int waitsForTheSecond = 0;
    juce::StringArray titles;

    // Simulated waits drive the scenario. The first device is dropped once it is flashed and back
    // in normal mode. While no device is present, each 1000 ms wait records the dialog title, and
    // the third such wait plugs in the second device.
    time.onWait = [&] (int milliseconds)
    {
        if (first != nullptr && first->getBlocksAccepted() == 6 &&
            first->getMode() == sim::SimulatedDevice::Mode::normal)
        {
            firstFlash = first->getFlash();
            // Time stops watching the first device before it is released.
            time.watch (nullptr);
            first = nullptr; // unplugged
        }
        if (first == nullptr && second == nullptr && milliseconds == 1000)
        {
            titles.add (dialog()->getName());
            if (++waitsForTheSecond == 3)
                second = plugDevice();
        }
        if (second != nullptr && second->getBlocksAccepted() == 6)
        {
            // The choosers took the focus; the wizard gets it back before the key.
            if (milliseconds == 800)
                test::focusReturnsTo (*wizard);
            // A 300 ms wait after the second device is flashed records the title and sends Escape
            // to end the run.
            if (milliseconds == 300)
            {
                titles.add (dialog()->getName());
                EXPECT_TRUE (test::focusReturnsTo (*wizard));
                test::postKey (*dialog(), juce::KeyPress (juce::KeyPress::escapeKey));
            }
        }
    };

    auto steps = startAutomaticRun (true);
    // This run is over once an abort was requested, the wizard is back at step −1 and no step is
    // busy.
    for (auto& step : closeDialog ([&] { return abortRequested && wizard->getCurrentStep() == -1 && !stepBusy; }))
        steps.push_back (step);
    test::Script script (steps, 3000);

    EXPECT_FALSE (editor().keyPressed (juce::KeyPress ('f')));
    // onWait is cleared before the locals it captures by reference go out of scope.
    time.onWait = nullptr;

    ASSERT_TRUE (script.finished()) << script.stepsDone();
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (flashedIntact (firstFlash));
    EXPECT_TRUE (flashedIntact (second->getFlash()));
    EXPECT_EQ (second->getErrorCount(), 0);
    EXPECT_EQ (cycleCount, 2);
    // Waiting for the second device after one cycle; then two cycles done.
    EXPECT_EQ (titles, juce::StringArray ("Firmware Upgrade[1/20]", "Firmware Upgrade[1/20]: (1)",
                                          "Firmware Upgrade[1/20]: (2)", "Firmware Upgrade[2/20]"));
    EXPECT_FALSE (repeatMode);
    EXPECT_EQ (atEnd.step, -1);
    EXPECT_EQ (observer->boxes, juce::StringArray());
    // The image is downloaded once for each cycle.
    EXPECT_EQ (server.countRequests ("images/padlink_v10.bin"), 2);
    EXPECT_EQ (counting->openPorts(), 0);
}
