// Flashes firmware images into the simulated device through the in-memory
// MIDI ports, with the real message loop and the real upgrade run, and prints
// for each case the time, blocks, polls, rate and the process's peak memory.
#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "firmware/UpgraderOptions.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/firmware/FlashTestSupport.h"
#include "tests/sim/SimulatedDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace zelvik;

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

// The process's peak resident memory so far, in MiB.
double peakMemoryMiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

struct Case
{
    size_t imageSize;
    int latencyMs;
    bool paced; // 1 ms after every second message
};

bool runCase (const Case& c, const std::shared_ptr<midi::MemoryMidiBackend>& ports)
{
    sim::SimulatedDevice::Settings settings;
    settings.startInUpgradeMode = true;
    settings.ackLatencyMs = c.latencyMs;
    settings.keepSentLog = false;
    sim::SimulatedDevice device (ports, settings);

    const auto image = test::makeImage (c.imageSize);
    const test::ImageFile file (image);

    FirmwareUpgradeComponent wizard (26, true);
    FirmwareUpgradeComponent::MidiInputHandler handler (wizard);
    handler.open (settings.upgradePortName);
    handler.loadFirmwareFile (file.get());
    osVersionIndex = c.paced ? pacedOsVersionIndex : 0;

    CountingPacing counting (pacing());
    ScopedPacing scopedPacing (counting);

    const auto start = std::chrono::steady_clock::now();
    const auto result = handler.runUpgrade();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    const auto flashed = device.getFlash();
    const bool intact = result.wasOk() && flashed.size() >= image.size() &&
                        std::equal (image.begin(), image.end(), flashed.begin()) && device.getErrorCount() == 0;

    std::printf ("%10zu %9d ms %7s %8.2f %7d %7d %12.0f %10.1f  %s\n", c.imageSize, c.latencyMs,
                 c.paced ? "1 ms" : "off", seconds, device.getBlocksAccepted(), counting.polls,
                 (double)c.imageSize / seconds, peakMemoryMiB(),
                 intact ? "intact" : result.getErrorMessage().toRawUTF8());
    std::fflush (stdout);

    handler.close();
    return intact;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend (ports);

    const Case cases[] = {
        { 65536, 0, false }, { 65536, 5, false }, { 2097151, 0, false }, { 2097151, 5, false }, { 65536, 0, true },
    };

    std::printf ("%10s %12s %7s %8s %7s %7s %12s %10s  %s\n", "bytes", "latency", "pacing", "seconds", "blocks",
                 "polls", "bytes/s", "peak MiB", "flash");

    bool allIntact = true;
    for (auto& c : cases)
        allIntact = runCase (c, ports) && allIntact;

    return allIntact ? 0 : 1;
}
