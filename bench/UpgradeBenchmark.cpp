// Flashes firmware images into the simulated device through the in-memory
// MIDI ports, with the real message loop and the real upgrade run, and prints
// for each case the time, blocks, polls, rate and the case's own peak memory;
// then one automatic wizard run from Connect to Upgrade (catalogue and image
// from a firmware server on the loopback interface), each step's time beside
// the fixed waits it made. Every case runs in a process of its own, so its
// peak memory is its own.
#include "firmware/FirmwareUpgradeComponent.h"
#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "firmware/UpgradeDialogWindow.h"
#include "firmware/UpgraderLaunch.h"
#include "firmware/UpgraderOptions.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/firmware/FlashTestSupport.h"
#include "tests/sim/SimulatedDevice.h"
#include "tests/support/LoopbackFirmwareServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace zelvik;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

// This process's peak resident memory, in MiB.
double peakMemoryMiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

// Passes every wait on to the real pacing and counts the run's polls.
class CountingPacing final : public Pacing
{
public:
    explicit CountingPacing (Pacing& realPacing) : real (realPacing) {}

    void sleep (int milliseconds) override { real.sleep (milliseconds); }

    void runMessageLoop (int milliseconds) override
    {
        if (milliseconds == upgradePollMs)
            ++polls;
        real.runMessageLoop (milliseconds);
    }

    int polls = 0;

private:
    Pacing& real;
};

//==============================================================================
// The flash cases. The device answers 5 ms after each packet: an answer then
// always comes during the first poll of its wait, so the polls are the same
// from run to run (with no latency they depend on thread timing).
struct FlashCase
{
    size_t imageSize;
    int latencyMs;
    bool paced; // 1 ms after every second message
};

const std::array<FlashCase, 3> flashCases{ { { 65536, 5, false }, { 2097151, 5, false }, { 65536, 5, true } } };

bool runFlashCase (const FlashCase& c)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend (ports);

    sim::SimulatedDevice::Settings settings;
    settings.startInUpgradeMode = true;
    settings.ackLatencyMs = c.latencyMs;
    settings.keepSentLog = false;
    sim::SimulatedDevice device (ports, settings);

    const auto image = test::makeImage (c.imageSize);
    const test::ImageFile file (image);

    bool intact = false;
    {
        FirmwareUpgradeComponent wizard (26, true);
        FirmwareUpgradeComponent::MidiInputHandler handler (wizard);
        handler.open (settings.upgradePortName);
        handler.loadFirmwareFile (file.get());
        osVersionIndex = c.paced ? pacedOsVersionIndex : 0;

        CountingPacing counting (pacing());
        ScopedPacing scopedPacing (counting);

        const auto start = Clock::now();
        const auto result = handler.runUpgrade();
        const double seconds = secondsSince (start);

        const auto flashed = device.getFlash();
        intact = result.wasOk() && flashed.size() >= image.size() &&
                 std::equal (image.begin(), image.end(), flashed.begin()) && device.getErrorCount() == 0;

        std::printf ("%10zu %9d ms %7s %9.3f %7d %7d %12.0f %10.1f  %s\n", c.imageSize, c.latencyMs,
                     c.paced ? "1 ms" : "off", seconds, device.getBlocksAccepted(), counting.polls,
                     (double)c.imageSize / seconds, peakMemoryMiB(),
                     intact ? "intact" : result.getErrorMessage().toRawUTF8());
        handler.close();
    }
    return intact;
}

//==============================================================================
// The wizard run: the launch's dialog in the automatic mode, Connect clicked,
// every step chained by the wizard itself, with the real pacing.
constexpr size_t wizardImageSize = 65536;
constexpr int wizardLatencyMs = 5;
constexpr int stepCount = 5;
const char* const stepNames[stepCount] = { "Connect", "Erase", "Activate", "Select Version", "Upgrade" };

// Which step runs: the first time the wizard records step k as done, step
// k + 1 has begun (the step buttons change as the step state does).
class StepClock final : public Pacing, private juce::ComponentListener
{
public:
    StepClock (FirmwareUpgradeComponent& w, Pacing& realPacing) : wizard (w), real (realPacing)
    {
        for (int k = 0; k < stepCount; ++k)
            wizard.getStepButton (k).addComponentListener (this);
    }

    ~StepClock() override
    {
        for (int k = 0; k < stepCount; ++k)
            wizard.getStepButton (k).removeComponentListener (this);
    }

    void start()
    {
        started = Clock::now();
        stepStarted = started;
    }

    void finish()
    {
        look();
        seconds[(size_t)current] += secondsSince (stepStarted);
    }

    void sleep (int milliseconds) override
    {
        look();
        pacingSleeps[(size_t)current] += milliseconds;
        real.sleep (milliseconds);
    }

    void runMessageLoop (int milliseconds) override
    {
        look();
        if (milliseconds == upgradePollMs)
            ++polls[(size_t)current];
        else if (milliseconds == 32)
            ++downloadPolls[(size_t)current];
        else
            fixedWaits[(size_t)current] += milliseconds;
        real.runMessageLoop (milliseconds);
    }

    std::array<double, stepCount> seconds{};
    std::array<int, stepCount> fixedWaits{}, pacingSleeps{}, polls{}, downloadPolls{};
    Clock::time_point started;

private:
    void componentEnablementChanged (juce::Component&) override { look(); }

    void look()
    {
        const int running = std::min (stepCount - 1, std::max (current, wizard.getCurrentStep() + 1));
        if (running == current)
            return;
        seconds[(size_t)current] += secondsSince (stepStarted);
        stepStarted = Clock::now();
        current = running;
    }

    FirmwareUpgradeComponent& wizard;
    Pacing& real;
    int current = 0;
    Clock::time_point stepStarted;
};

bool runWizardCase()
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("(the wizard run needs a display: run the benchmark under xvfb-run)\n");
        return true;
    }

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend (ports);

    const auto image = test::makeImage (wizardImageSize);
    testing_support::LoopbackFirmwareServer server;
    if (!server.isRunning())
    {
        std::printf ("wizard run: the loopback firmware server did not start (python3?)\n");
        return false;
    }
    server.putFile ("firmware.xml", R"(<firmwares><firmware pid="26" name="Padlinks" version="1.0" )"
                                    R"(fw="images/padlink_v10.bin"/></firmwares>)");
    server.putFile ("images/padlink_v10.bin", image.data(), image.size());
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());

    sim::SimulatedDevice::Settings settings;
    settings.ackLatencyMs = wizardLatencyMs;
    settings.keepSentLog = false;
    sim::SimulatedDevice device (ports, settings);

    std::unique_ptr<StepClock> clock;
    double totalSeconds = 0;

    // Posted before the launch: it runs once the dialog's modal loop does.
    juce::MessageManager::callAsync (
        [&]
        {
            auto* dialog =
                dynamic_cast<UpgradeDialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            auto* wizard =
                dialog != nullptr ? dynamic_cast<FirmwareUpgradeComponent*> (dialog->getContentComponent()) : nullptr;
            if (wizard == nullptr)
                return;

            clock = std::make_unique<StepClock> (*wizard, pacing());
            const ScopedPacing timed (*clock);
            autoMode = true;
            clock->start();
            wizard->buttonClicked (&wizard->getStepButton (0));
            clock->finish();
            totalSeconds = secondsSince (clock->started);
            autoMode = false;
            dialog->closeButtonPressed();
        });

    runFirmwareUpgrader (26, nullptr, false, true);

    const auto flashed = device.getFlash();
    const bool intact = flashed.size() >= image.size() && std::equal (image.begin(), image.end(), flashed.begin()) &&
                        device.getErrorCount() == 0 && clock != nullptr;

    std::printf ("automatic wizard run: %zu-byte image from the loopback server, device latency %d ms, output "
                 "paced as on this platform (osVersionIndex %d)\n",
                 wizardImageSize, wizardLatencyMs, osVersionIndex);
    std::printf ("%-15s %9s %12s %12s %7s %14s\n", "step", "seconds", "fixed waits", "1 ms pacing", "polls",
                 "download polls");
    if (clock != nullptr)
        for (int k = 0; k < stepCount; ++k)
            std::printf ("%-15s %9.3f %10.3f s %10.3f s %7d %14d\n", stepNames[k], clock->seconds[(size_t)k],
                         clock->fixedWaits[(size_t)k] / 1000.0, clock->pacingSleeps[(size_t)k] / 1000.0,
                         clock->polls[(size_t)k], clock->downloadPolls[(size_t)k]);
    std::printf ("%-15s %9.3f   peak %.1f MiB  %s\n", "total", totalSeconds, peakMemoryMiB(),
                 intact ? "flash intact" : "flash NOT intact");
    clock = nullptr;
    return intact;
}

//==============================================================================
// Runs one case in a child process and prints what it printed.
bool runInChild (const juce::String& caseName)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    if (!child.start (juce::StringArray{ self.getFullPathName(), "--case", caseName }, juce::ChildProcess::wantStdOut))
    {
        std::printf ("could not start case %s\n", caseName.toRawUTF8());
        return false;
    }

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    std::fputs (output.toRawUTF8(), stdout);
    std::fflush (stdout);
    return child.getExitCode() == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--case")
    {
        const std::string which = argv[2];
        const bool ok = which == "wizard" ? runWizardCase() : runFlashCase (flashCases.at (std::stoul (which)));
        std::fflush (stdout);
        return ok ? 0 : 1;
    }

    std::printf ("%10s %12s %7s %9s %7s %7s %12s %10s  %s\n", "bytes", "latency", "pacing", "seconds", "blocks",
                 "polls", "bytes/s", "peak MiB", "flash");
    std::fflush (stdout);

    bool allIntact = true;
    for (size_t i = 0; i < flashCases.size(); ++i)
        allIntact = runInChild (juce::String ((int)i)) && allIntact;

    std::printf ("\n");
    std::fflush (stdout);
    allIntact = runInChild ("wizard") && allIntact;

    return allIntact ? 0 : 1;
}
