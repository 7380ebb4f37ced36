// The upgrader's link to a device in upgrade mode: it owns the opened input
// and output of the upgrade-mode port, turns the device's acknowledgements
// into flags on the MIDI input thread, holds the firmware image, and writes
// that image into the device (runUpgrade).
#pragma once

#include "firmware/FirmwareUpgradeComponent.h"
#include "midi/MidiPorts.h"

#include <atomic>

namespace zelvik
{

// An image must hold at least this many bytes and fewer than firmwareSizeLimit.
inline constexpr juce::uint32 minimumFirmwareSize = 512;
inline constexpr juce::uint32 firmwareSizeLimit = 2097152;

// A firmware file is read up to this many bytes: a longer one keeps a size
// the run refuses, and memory stays bounded.
inline constexpr juce::uint32 firmwareReadLimit = firmwareSizeLimit + 1;

// How the run waits for an acknowledgement: polls of the message loop.
inline constexpr int upgradePollMs = 33;
inline constexpr int upgradePollsPerWait = 120;

// The run's status line.
inline constexpr const char* connectingStatusText = "Connecting...";
inline constexpr const char* erasingStatusText = "Erasing...";
inline constexpr const char* installingStatusText = "Installing...";
inline constexpr const char* resettingStatusText = "Resetting...";

// The run's failures.
inline constexpr const char* noInputOpenText = "No MIDI input device is open";
inline constexpr const char* noOutputOpenText = "No MIDI output device is open";
inline constexpr const char* firmwareSizeErrorText = "Firmware exception!";
inline constexpr const char* connectFailedText = "Could not connect to hardware";
inline constexpr const char* eraseFailedText = "Could not erase existing firmware";
inline constexpr const char* writeFailedText = "Could not write new firmware";
inline constexpr const char* doneWithoutResetText =
    "Your firmware has been upgraded! Power off your unit and wait for 5 "
    "seconds, then turn back on for changes to take effect";

class FirmwareUpgradeComponent::MidiInputHandler final : public midi::InputCallback
{
public:
    struct Acknowledgements
    {
        bool connect = false, erase = false, block = false, reset = false, done = false;

        bool operator== (const Acknowledgements& other) const
        {
            return connect == other.connect && erase == other.erase && block == other.block && reset == other.reset &&
                   done == other.done;
        }
    };

    explicit MidiInputHandler (FirmwareUpgradeComponent& owner);
    ~MidiInputHandler() override;

    // On the MIDI input thread: sets one acknowledgement flag, nothing else.
    void handleIncomingMidiMessage (const juce::MidiMessage& message) override;

    // Opens input (name compared ignoring letter case) and output (exact name)
    // of one port and starts the input; a side that is not listed or does not
    // open stays empty. Ask bothOpen afterwards.
    void open (const juce::String& portName);

    // Stops and releases both ports, but only when the input is open.
    void close();

    bool bothOpen() const { return midiInput != nullptr && midiOutput != nullptr; }
    bool isInputOpen() const { return midiInput != nullptr; }
    bool isOutputOpen() const { return midiOutput != nullptr; }

    // Reads the file (at most firmwareReadLimit bytes) as the image, followed
    // by one zero byte. A file that cannot be read, or is no regular file,
    // gives an empty image.
    void loadFirmwareFile (const juce::File& file);

    juce::uint32 getFirmwareSize() const { return firmwareSize; }
    // firmwareSize bytes and a zero byte after them.
    const juce::uint8* getFirmwareData() const { return firmwareData.get(); }
    const juce::File& getFirmwareFile() const { return firmwareFile; }

    // The product the wizard holds now, not the one it held when this handler
    // was made: a later Connect step may have chosen another model. The erase
    // command and the Load File step's file-name check both use it.
    int getProductId() const;

    void clearAcks();
    Acknowledgements getAcknowledgements() const;

    // Writes the image into the device: connect, erase, one acknowledged block
    // per 512 bytes, reset. Reports progress and stage texts to the owner.
    juce::Result runUpgrade();

    // Hands each event of the buffer to a per-event step that does nothing yet.
    void forEachMidiEvent (const juce::MidiBuffer& buffer);

private:
    // Polls until the flag is set or upgradePollsPerWait polls have passed.
    bool waitFor (const std::atomic<bool>& flag) const;
    juce::Result failAndClear (const char* text);
    void handleMidiEvent (const juce::MidiMessage& message);

    FirmwareUpgradeComponent& owner;

    std::atomic<bool> resetAck{ false };
    std::atomic<bool> blockAck{ false };
    std::atomic<bool> eraseAck{ false };
    std::atomic<bool> connectAck{ false };
    std::atomic<bool> doneAck{ false };

    std::unique_ptr<midi::InputPort> midiInput;
    std::unique_ptr<midi::OutputPort> midiOutput;
    juce::File firmwareFile;
    juce::HeapBlock<juce::uint8> firmwareData;
    juce::uint32 firmwareSize = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiInputHandler)
};

} // namespace zelvik
