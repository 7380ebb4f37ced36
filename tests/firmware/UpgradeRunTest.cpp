// The upgrade run against the simulated device. Most tests run with the
// output paced (as on this platform) and a fake pacing that hands over every
// answer the device has sent whenever the run pauses or polls: answers then
// arrive at fixed points, so the polls a run takes are exact.
#include "firmware/MidiInputHandler.h"

#include "FlashTestSupport.h"
#include "firmware/UpgradeWireFormat.h"
#include "tests/sim/SimulatedDevice.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace zelvik;
using Stage = sim::SimulatedDevice::Stage;

namespace
{
struct Shown
{
    juce::String status;
    double progress;
};

class UpgradeRun : public ::testing::Test
{
protected:
    UpgradeRun()
    {
        osVersionIndex = pacedOsVersionIndex;
        pacing.onSleep = [this] (int) { answersAndLook(); };
        pacing.onRunMessageLoop = [this] (int milliseconds)
        {
            answersAndLook();
            if (milliseconds == upgradePollMs)
                ++polls[wizard.getStatusText()];
            if (onPoll)
                onPoll();
        };
    }

    // The wizard's own pauses at its end are not the run's.
    ~UpgradeRun() override
    {
        pacing.onSleep = nullptr;
        pacing.onRunMessageLoop = nullptr;
    }

    sim::SimulatedDevice& plugDevice (sim::SimulatedDevice::Settings settings = {})
    {
        settings.startInUpgradeMode = true;
        device = std::make_unique<sim::SimulatedDevice> (ports, settings);
        handler.open (settings.upgradePortName);
        EXPECT_TRUE (handler.bothOpen());
        return *device;
    }

    juce::Result flash (const test::Bytes& image)
    {
        test::ImageFile file (image);
        handler.loadFirmwareFile (file.get());
        return handler.runUpgrade();
    }

    // What the wizard shows, each change once.
    void answersAndLook()
    {
        ports->flushDeliveries();
        const Shown now{ wizard.getStatusText(), wizard.getProgress() };
        if (shown.empty() || shown.back().status != now.status || shown.back().progress != now.progress)
            shown.push_back (now);
    }

    int pollCount() const { return (int)std::count (pacing.loopRuns.begin(), pacing.loopRuns.end(), upgradePollMs); }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
    FirmwareUpgradeComponent wizard{ 26, true };
    FirmwareUpgradeComponent::MidiInputHandler handler{ wizard };
    std::unique_ptr<sim::SimulatedDevice> device;

    std::vector<Shown> shown;
    std::map<juce::String, int> polls; // by the status shown during the poll
    std::function<void()> onPoll;
};

std::vector<int> countersFor (size_t blocks)
{
    std::vector<int> counters;
    for (size_t i = 0; i < blocks; ++i)
        counters.push_back ((int)(i % 256));
    return counters;
}
} // namespace

TEST_F (UpgradeRun, WritesTheImageIntactWithProgressAndStatusInOrder)
{
    for (size_t size : { 512, 1024, 1025, 140000 })
    {
        SCOPED_TRACE (size);
        sim::SimulatedDevice::Settings settings;
        settings.keepSentLog = false;
        auto& sim = plugDevice (settings);
        shown.clear();

        const auto image = test::makeImage (size);
        ASSERT_TRUE (flash (image).wasOk());

        const size_t blocks = (size + 511) / 512;
        const auto flashed = sim.getFlash();
        ASSERT_EQ (flashed.size(), blocks * 512);
        EXPECT_TRUE (std::equal (image.begin(), image.end(), flashed.begin()));
        EXPECT_EQ (sim.getCountersSeen(), countersFor (blocks));
        EXPECT_EQ (sim.getErrors(), std::vector<juce::String>());
        EXPECT_EQ (sim.getPacketCounts().connect, 1);
        EXPECT_EQ (sim.getPacketCounts().erase, 1);
        EXPECT_EQ (sim.getPacketCounts().reset, 1);
        EXPECT_TRUE (sim.waitForMode (sim::SimulatedDevice::Mode::normal, 2000));

        // 0.8 + 0.2 * done / (size + 3): done is 0, 1, 2, then the bytes
        // written after each block, never more than the image.
        const double total = (double)size + 3;
        std::vector<Shown> expected{ { "Connecting...", 0.8 },
                                     { "Erasing...", 0.8 + 0.2 / total },
                                     { "Installing...", 0.8 + 0.4 / total } };
        for (size_t block = 1; block <= blocks; ++block)
            expected.push_back ({ "Installing...", 0.8 + 0.2 * (double)std::min (block * 512, size) / total });
        expected.push_back ({ "Resetting...", expected.back().progress });

        ASSERT_EQ (shown.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (shown[i].status, expected[i].status) << i;
            EXPECT_NEAR (shown[i].progress, expected[i].progress, 1e-12) << i;
        }
        EXPECT_LE (shown.back().progress, 1.0);
        EXPECT_EQ (handler.getAcknowledgements(), FirmwareUpgradeComponent::MidiInputHandler::Acknowledgements{});

        device = nullptr;
    }
}

// Every answer comes in while its packet is still going out (in the pause
// after its last message), so no wait needs a poll; only the dispatch passes
// after the connect, erase and install stages and at the end remain.
TEST_F (UpgradeRun, AnAnswerThatArrivesWhileItsBlockIsSentCostsNoPoll)
{
    auto& sim = plugDevice();
    ASSERT_TRUE (flash (test::makeImage (2048)).wasOk());

    EXPECT_EQ (sim.getBlocksAccepted(), 4);
    EXPECT_EQ (pacing.loopRuns, std::vector<int> ({ 0, 0, 0, 0 }));

    // The whole run paced every second message by 1 ms: sync and 17 bytes for
    // each of three packets, 530 per block.
    EXPECT_EQ (pacing.sleeps, std::vector<int> ((3 * 18 + 4 * 530) / 2, 1));
}

TEST_F (UpgradeRun, EachFailureEndsWithItsText)
{
    struct Case
    {
        const char* name;
        std::function<void (sim::SimulatedDevice&)> fault;
        const char* text;
        const char* stage; // where the run waited in vain
        int polls;
    };

    const Case cases[] = {
        { "no connect answer", [] (auto& d) { d.setAckMissing (Stage::connect); }, "Could not connect to hardware",
          "Connecting...", 120 },
        { "no erase answer", [] (auto& d) { d.setAckMissing (Stage::erase); }, "Could not erase existing firmware",
          "Erasing...", 120 },
        { "no answer to the second block", [] (auto& d) { d.setAckMissing (Stage::block, 1); },
          "Could not write new firmware", "Installing...", 240 },
        { "unplugged after the first block", [] (auto& d) { d.setVanishAfterBlock (0); },
          "Could not write new firmware", "Installing...", 240 },
        { "done at connect, no reset answer",
          [] (auto& d)
          {
              d.setDoneMessage (Stage::connect);
              d.setNoResetAck (false);
          },
          "Your firmware has been upgraded! Power off your unit and wait for 5 seconds, then turn back on for changes "
          "to take effect",
          "Resetting...", 1 },
        { "done instead of the reset answer", [] (auto& d) { d.setNoResetAck (true); },
          "Your firmware has been upgraded! Power off your unit and wait for 5 seconds, then turn back on for changes "
          "to take effect",
          "Resetting...", 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.fault (plugDevice());
        polls.clear();

        const auto result = flash (test::makeImage (1500));
        EXPECT_EQ (result.getErrorMessage(), c.text);
        EXPECT_EQ (polls, (std::map<juce::String, int>{ { c.stage, c.polls } }));
        EXPECT_EQ (handler.getAcknowledgements(), FirmwareUpgradeComponent::MidiInputHandler::Acknowledgements{});

        device = nullptr;
    }
}

TEST_F (UpgradeRun, WithoutResetAnswerOrDoneTheRunSucceedsAfterItsWait)
{
    plugDevice().setNoResetAck (false);

    EXPECT_TRUE (flash (test::makeImage (512)).wasOk());
    EXPECT_EQ (polls, (std::map<juce::String, int>{ { "Resetting...", 120 } }));
}

TEST_F (UpgradeRun, ABlockAnsweredWithinTwoWaitsPasses)
{
    plugDevice().setAckMissing (Stage::block, 0);

    // The device answers the first block only during the 200th poll.
    onPoll = [this]
    {
        if (polls["Installing..."] == 200)
            handler.handleIncomingMidiMessage (juce::MidiMessage (0x9F, 0x01, 0x40));
    };

    EXPECT_TRUE (flash (test::makeImage (1024)).wasOk());
    EXPECT_EQ (polls, (std::map<juce::String, int>{ { "Installing...", 200 } }));

    // Escape meanwhile changes nothing: the run does not look at it.
    device = nullptr;
    polls.clear();
    plugDevice().setAckMissing (Stage::block, 0);
    onPoll = [this]
    {
        abortRequested = true;
        if (polls["Installing..."] == 240)
            handler.handleIncomingMidiMessage (juce::MidiMessage (0x9F, 0x01, 0x40));
    };
    EXPECT_TRUE (flash (test::makeImage (1024)).wasOk());
    EXPECT_EQ (polls, (std::map<juce::String, int>{ { "Installing...", 240 } }));
}

TEST_F (UpgradeRun, RefusesImagesOutsideItsSizesBeforeSendingAnything)
{
    auto& sim = plugDevice();
    sim.setAckMissing (Stage::connect); // an accepted image then fails fast

    struct Case
    {
        size_t size;
        const char* text;
    };

    for (auto c :
         { Case{ 0, "Firmware exception!" }, Case{ 511, "Firmware exception!" }, Case{ 2097152, "Firmware exception!" },
           Case{ 512, "Could not connect to hardware" }, Case{ 2097151, "Could not connect to hardware" } })
    {
        SCOPED_TRACE (c.size);
        const int before = sim.getUpgradeMessageCount();

        // The flags are cleared for a refused image too.
        handler.handleIncomingMidiMessage (juce::MidiMessage (0x9F, 0x7F, 0x40));
        juce::Result result = juce::Result::ok();
        if (c.size == 0)
        {
            handler.loadFirmwareFile (juce::File()); // nothing could be read
            result = handler.runUpgrade();
        }
        else
        {
            result = flash (test::makeImage (c.size));
        }

        EXPECT_EQ (result.getErrorMessage(), c.text);
        EXPECT_EQ (handler.getAcknowledgements(), FirmwareUpgradeComponent::MidiInputHandler::Acknowledgements{});
        if (juce::String (c.text) == "Firmware exception!")
            EXPECT_EQ (sim.getUpgradeMessageCount(), before);
        else
            EXPECT_GT (sim.getUpgradeMessageCount(), before);
    }
}

TEST_F (UpgradeRun, NeedsBothPortsAndLeavesTheFlagsAlone)
{
    test::ImageFile file (test::makeImage (512));
    handler.loadFirmwareFile (file.get());
    handler.handleIncomingMidiMessage (juce::MidiMessage (0x9F, 0x00, 0x40));

    EXPECT_EQ (handler.runUpgrade().getErrorMessage(), "No MIDI input device is open");

    const auto output = ports->addOutput ("Zelvik firmware upgrade");
    ports->addInput ("Zelvik firmware upgrade")->setFailOpen (true);
    handler.open ("Zelvik firmware upgrade");
    EXPECT_EQ (handler.runUpgrade().getErrorMessage(), "No MIDI input device is open");

    ports->addInput ("Zelvik firmware upgrade 2");
    handler.open ("Zelvik firmware upgrade 2");
    EXPECT_EQ (handler.runUpgrade().getErrorMessage(), "No MIDI output device is open");

    EXPECT_TRUE (handler.getAcknowledgements().erase);
    EXPECT_TRUE (output->getSent().empty());
}

// The erase command carries the byte of the product the wizard identified
// last, not of the one it had when the handler was made.
TEST_F (UpgradeRun, ErasesForTheProductTheWizardHoldsNow)
{
    sim::SimulatedDevice::Settings settings;
    settings.eraseArgument = 0x71;
    auto& sim = plugDevice (settings);

    wizard.selectProduct (94);
    EXPECT_TRUE (flash (test::makeImage (600)).wasOk());
    EXPECT_EQ (sim.getErrors(), std::vector<juce::String>());
    EXPECT_EQ (sim.getBlocksAccepted(), 2);
}

namespace
{
// The real message loop and real threads: answers come from the backend's
// delivery thread after the device's latency, wrapped in stray messages.
void flashThroughRealThreads()
{
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend (ports);
    test::ScopedOptions options;

    sim::SimulatedDevice::Settings settings;
    settings.startInUpgradeMode = true;
    settings.ackLatencyMs = 2;
    sim::SimulatedDevice sim (ports, settings);
    sim.setStrayMessages (true);

    {
        FirmwareUpgradeComponent wizard (26, true);
        FirmwareUpgradeComponent::MidiInputHandler handler (wizard);
        handler.open ("Zelvik firmware upgrade");

        const auto image = test::makeImage (1025);
        test::ImageFile file (image);
        handler.loadFirmwareFile (file.get());

        ASSERT_TRUE (handler.runUpgrade().wasOk());
        const auto flashed = sim.getFlash();
        ASSERT_EQ (flashed.size(), 1536u);
        EXPECT_TRUE (std::equal (image.begin(), image.end(), flashed.begin()));
        EXPECT_EQ (sim.getErrors(), std::vector<juce::String>());
        EXPECT_DOUBLE_EQ (wizard.getProgress(), 0.8 + 0.2 * 1025 / 1028);
        EXPECT_EQ (wizard.getStatusText(), "Resetting...");
    }
}
} // namespace

TEST (UpgradeRunOnTheMessageLoop, FlashesThroughRealThreads) { flashThroughRealThreads(); }

// A run once started ends only through its own endings: a quit (a logout)
// changes nothing for it, its waits for the device's answers included. In a
// copy of this program of its own, since a quit cannot be taken back.
TEST (UpgradeRunOnTheMessageLoop, AQuitDoesNotCutTheRunShort)
{
    testing_support::runInOwnProcess (
        []
        {
            juce::JUCEApplicationBase::quit();
            flashThroughRealThreads();
        });
}
