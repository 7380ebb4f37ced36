/*
 * Holds one process-wide backend behind a mutex and builds the JUCE backend on first use whenever
 * none is set. setBackend and ScopedBackend swap it, and the name lists read whichever backend is
 * current when they are called.
 */
#include "midi/MidiPorts.h"

#include "midi/JuceMidiBackend.h"

#include <mutex>

namespace midi
{

namespace
{
std::mutex backendLock;
std::shared_ptr<Backend> current;
} // namespace

juce::StringArray namesOf (const PortList& ports)
{
    juce::StringArray names;
    for (auto& port : ports)
        names.add (port.name);
    return names;
}

Backend& backend()
{
    std::lock_guard<std::mutex> lock (backendLock);
    if (current == nullptr)
        current = std::make_shared<JuceMidiBackend>();
    return *current;
}

void setBackend (std::shared_ptr<Backend> replacement)
{
    std::lock_guard<std::mutex> lock (backendLock);
    current = std::move (replacement);
}

juce::StringArray inputNames() { return namesOf (backend().getInputs()); }
juce::StringArray outputNames() { return namesOf (backend().getOutputs()); }

ScopedBackend::ScopedBackend (std::shared_ptr<Backend> replacement) { setBackend (std::move (replacement)); }
// Leaves no backend set, so the next backend() call builds a new JUCE one, whatever was in place
// before the scope.
ScopedBackend::~ScopedBackend() { setBackend (nullptr); }

} // namespace midi
