// What a device sends back during an upgrade: the acknowledgement handler fed
// either whole messages of any bytes or a byte stream cut into messages as
// JUCE's ALSA input cuts it. Only a Note On on channel 16 may set a flag.
#include "WizardHandler.h"

// JUCE's own stream cutter, the one its Linux MIDI input uses.
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <cstdint>
#include <cstdlib>

using fuzzing::Handler;

namespace
{
bool sawAcknowledgementShape = false;

void deliver (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    if (message.getRawDataSize() >= 3 && raw[0] == 0x9F)
        sawAcknowledgementShape = true;
    fuzzing::wizardHandler().handleIncomingMidiMessage (message);
}

struct Forwarder
{
    void handleIncomingMidiMessage (void*, const juce::MidiMessage& message) { deliver (message); }
    void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::wizardHandler();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    fuzzing::wizardHandler().clearAcks();
    sawAcknowledgementShape = false;
    const bool asStream = (data[0] & 1) != 0;
    ++data;
    --size;

    if (asStream)
    {
        // Chunk lengths come from the input too: the cutter must join what the input thread reads piecewise.
        juce::MidiDataConcatenator concatenator (16);
        Forwarder forwarder;
        while (size > 0)
        {
            const size_t chunk = std::min<size_t> (size, 1 + data[0] % 64);
            concatenator.pushMidiData (data, (int)chunk, 0.0, (void*)nullptr, forwarder);
            data += chunk;
            size -= chunk;
        }
    }
    else
    {
        juce::MidiBuffer buffer;
        while (size > 0)
        {
            const size_t length = std::min<size_t> (size - 1, data[0] % 16);
            const juce::MidiMessage message (data + 1, (int)length, 0.0);
            deliver (message);
            buffer.addEvent (message, 0);
            data += 1 + length;
            size -= 1 + length;
        }
        fuzzing::wizardHandler().forEachMidiEvent (buffer);
    }

    if (!sawAcknowledgementShape && !(fuzzing::wizardHandler().getAcknowledgements() == Handler::Acknowledgements{}))
        std::abort(); // a flag set by something that is no acknowledgement

    return 0;
}
