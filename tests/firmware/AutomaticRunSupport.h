// Helpers for whole wizard runs, Connect to a flashed device: simulated time
// that keeps pace with a simulated device's restarts, MIDI ports counted while
// they are open, and an observer of the boxes a run shows.
#pragma once

#include "UpgraderTestSupport.h"
#include "firmware/Pacing.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/sim/SimulatedDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvik::test
{

// The in-memory ports as the program sees them, counting the ones it holds open.
class CountingBackend final : public midi::Backend
{
public:
    explicit CountingBackend (std::shared_ptr<midi::MemoryMidiBackend> memoryPorts) : ports (std::move (memoryPorts)) {}

    int openPorts() const { return *open; }

    midi::PortList getInputs() override { return ports->getInputs(); }
    midi::PortList getOutputs() override { return ports->getOutputs(); }

    std::unique_ptr<midi::OutputPort> openOutput (const midi::PortInfo& port) override
    {
        auto opened = ports->openOutput (port);
        return opened == nullptr ? nullptr : std::make_unique<Output> (std::move (opened), open);
    }

    std::unique_ptr<midi::InputPort> openInput (const midi::PortInfo& port, midi::InputCallback& callback) override
    {
        auto opened = ports->openInput (port, callback);
        return opened == nullptr ? nullptr : std::make_unique<Input> (std::move (opened), open);
    }

private:
    using Count = std::shared_ptr<std::atomic<int>>;

    struct Output final : midi::OutputPort
    {
        Output (std::unique_ptr<midi::OutputPort> p, Count c) : port (std::move (p)), count (std::move (c))
        {
            ++*count;
        }
        ~Output() override { --*count; }
        juce::String getName() const override { return port->getName(); }
        void sendMessageNow (const juce::MidiMessage& m) override { port->sendMessageNow (m); }
        void sendBlockOfMessagesNow (const juce::MidiBuffer& b) override { port->sendBlockOfMessagesNow (b); }

        std::unique_ptr<midi::OutputPort> port;
        Count count;
    };

    struct Input final : midi::InputPort
    {
        Input (std::unique_ptr<midi::InputPort> p, Count c) : port (std::move (p)), count (std::move (c)) { ++*count; }
        ~Input() override { --*count; }
        juce::String getName() const override { return port->getName(); }
        void start() override { port->start(); }
        void stop() override { port->stop(); }

        std::unique_ptr<midi::InputPort> port;
        Count count;
    };

    std::shared_ptr<midi::MemoryMidiBackend> ports;
    Count open = std::make_shared<std::atomic<int>> (0);
};

// Simulated time for a whole run, installed for its lifetime. Each wait moves
// the clock on by its length and runs the real message loop for a moment, so
// downloads, posted clicks, keys and timers go on; a device's answers are
// handed over at once. A watched device that restarts (into upgrade mode or
// back) is there again as soon as the clock has passed its restart delay,
// however long the restart takes in real time.
class SimulatedTime final : public Pacing
{
public:
    SimulatedTime (std::shared_ptr<midi::MemoryMidiBackend> memoryPorts, int deviceRestartMs)
        : ports (std::move (memoryPorts)), restartMs (deviceRestartMs)
    {
    }

    void watch (sim::SimulatedDevice* device)
    {
        watched = device;
        restartingSince.reset();
    }

    void sleep (int milliseconds) override
    {
        clock += milliseconds;
        ports->flushDeliveries();
    }

    void runMessageLoop (int milliseconds) override
    {
        clock += milliseconds;
        followRestart();
        ports->flushDeliveries();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        if (onWait)
            onWait (milliseconds);
    }

    juce::int64 clock = 0; // simulated milliseconds
    std::function<void (int milliseconds)> onWait;

private:
    void followRestart()
    {
        using Mode = sim::SimulatedDevice::Mode;
        const auto mode = watched != nullptr ? watched->getMode() : Mode::normal;
        if (mode != Mode::enteringUpgrade && mode != Mode::leavingUpgrade)
        {
            restartingSince.reset();
            return;
        }

        if (!restartingSince)
            restartingSince = clock;
        else if (clock - *restartingSince >= restartMs)
        {
            watched->waitForMode (mode == Mode::enteringUpgrade ? Mode::upgrade : Mode::normal, 10000);
            restartingSince.reset();
        }
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports;
    const int restartMs;
    sim::SimulatedDevice* watched = nullptr;
    std::optional<juce::int64> restartingSince;
    ScopedPacing scoped{ *this };
};

// Records every alert box that comes up, "title: message", and answers it
// with its first button after a moment, so an unexpected box fails a test
// instead of hanging it.
class BoxObserver final : private juce::Timer
{
public:
    BoxObserver() { startTimer (10); }
    ~BoxObserver() override { stopTimer(); }

    juce::StringArray boxes;

private:
    void timerCallback() override
    {
        auto* alert =
            dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        if (alert == nullptr)
            return;

        if (alert != current.getComponent())
        {
            current = alert;
            ticks = 0;
            boxes.add (alert->getName() + ": " + alert->getDescription().substring (alert->getName().length() + 2));
        }
        if (++ticks == 3)
            alert->exitModalState (0);
    }

    juce::Component::SafePointer<juce::Component> current;
    int ticks = 0;
};

} // namespace zelvik::test
