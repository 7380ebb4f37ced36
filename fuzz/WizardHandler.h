// The upgrader's MIDI input handler with a wizard to own it, on in-memory
// ports, for the fuzz targets that feed it. Made once per process and torn
// down at exit before the statics it uses (the pacing, the MIDI ports).
#pragma once

#include "firmware/MidiInputHandler.h"
#include "firmware/Pacing.h"
#include "midi/MemoryMidiBackend.h"

#include <cstdlib>

namespace fuzzing
{

using Handler = zelvik::FirmwareUpgradeComponent::MidiInputHandler;

inline Handler& wizardHandler()
{
    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        zelvik::FirmwareUpgradeComponent wizard{ 26, true };
        Handler handler{ wizard };
    };
    static Fixture* fixture = nullptr;

    if (fixture == nullptr)
    {
        // Both made before the fixture, so both outlive it.
        zelvik::pacing();
        midi::setBackend (std::make_shared<midi::MemoryMidiBackend>()); // no system MIDI is touched
        fixture = new Fixture();
        std::atexit ([] { delete fixture; });
    }
    return fixture->handler;
}

} // namespace fuzzing
