#include "midi/JuceMidiBackend.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace midi
{

namespace
{

//==============================================================================
// ALSA's library writes its complaints to standard error itself. Where the sequencer cannot be opened (no /dev/snd,
// as in containers and on headless machines) it complains at every port listing; the user hears that once, in plain
// words, and the lists stay empty.

// Set while this thread is inside one of our calls into JUCE's MIDI; collects what ALSA says meanwhile.
thread_local std::vector<std::string>* alsaComplaints = nullptr;

std::string formatAlsaMessage (const char* file, int line, const char* function, int error, const char* format,
                               va_list args)
{
    char text[1024];
    std::vsnprintf (text, sizeof (text), format, args);
    std::string message =
        std::string ("ALSA lib ") + file + ":" + std::to_string (line) + ":(" + function + ") " + text;
    if (error != 0)
        message += std::string (": ") + snd_strerror (error);
    return message;
}

void handleAlsaMessage (const char* file, int line, const char* function, int error, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    auto message = formatAlsaMessage (file, line, function, error, format, args);
    va_end (args);

    if (alsaComplaints != nullptr)
        alsaComplaints->push_back (std::move (message));
    else
        std::fprintf (stderr, "%s\n", message.c_str());
}

void installAlsaMessageHandler()
{
    [[maybe_unused]] static const bool installed = (snd_lib_error_set_handler (handleAlsaMessage), true);
}

void sayNoMidiSystemOnce()
{
    static std::atomic<bool> said{ false };
    if (!said.exchange (true))
        std::fprintf (stderr, "%s\n", noMidiSystemMessage);
}

// Runs one call into JUCE's MIDI with ALSA's messages collected. When ALSA complained and the call found nothing,
// there is no MIDI system: that is said once per process. Complaints about anything else are passed on as they came.
template <typename Call, typename FoundNothing>
auto withAlsaMessagesCollected (Call call, FoundNothing foundNothing)
{
    installAlsaMessageHandler();

    std::vector<std::string> complaints;
    alsaComplaints = &complaints;
    auto result = call();
    alsaComplaints = nullptr;

    if (!complaints.empty() && foundNothing (result))
        sayNoMidiSystemOnce();
    else
        for (auto& complaint : complaints)
            std::fprintf (stderr, "%s\n", complaint.c_str());

    return result;
}

PortList toPortList (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    PortList ports;
    for (auto& device : devices)
        ports.add ({ device.name, device.identifier });
    return ports;
}

class JuceOutput final : public OutputPort
{
public:
    JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

    juce::String getName() const override { return output->getName(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
    void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) override { output->sendBlockOfMessagesNow (buffer); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class JuceInput final : public InputPort, private juce::MidiInputCallback
{
public:
    JuceInput (const PortInfo& port, InputCallback& cb) : callback (cb)
    {
        input = juce::MidiInput::openDevice (port.identifier, this);
    }

    ~JuceInput() override
    {
        if (input != nullptr)
            stop();
        input.reset();
    }

    bool isOpen() const { return input != nullptr; }

    juce::String getName() const override { return input->getName(); }

    void start() override
    {
        {
            const std::lock_guard<std::mutex> guard (callbackLock);
            running = true;
        }
        input->start();
    }

    // JUCE's stop only clears a flag that its MIDI thread may have read just
    // before: taking our lock waits out a callback that is running now.
    void stop() override
    {
        input->stop();
        const std::lock_guard<std::mutex> guard (callbackLock);
        running = false;
    }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (callbackLock);
        if (running)
            callback.handleIncomingMidiMessage (message);
    }

    InputCallback& callback;
    std::mutex callbackLock;
    bool running = false;
    std::unique_ptr<juce::MidiInput> input;
};

} // namespace

PortList JuceMidiBackend::getInputs()
{
    return withAlsaMessagesCollected ([] { return toPortList (juce::MidiInput::getAvailableDevices()); },
                                      [] (const PortList& ports) { return ports.isEmpty(); });
}

PortList JuceMidiBackend::getOutputs()
{
    return withAlsaMessagesCollected ([] { return toPortList (juce::MidiOutput::getAvailableDevices()); },
                                      [] (const PortList& ports) { return ports.isEmpty(); });
}

std::unique_ptr<OutputPort> JuceMidiBackend::openOutput (const PortInfo& port)
{
    auto output = withAlsaMessagesCollected ([&] { return juce::MidiOutput::openDevice (port.identifier); },
                                             [] (const auto& opened) { return opened == nullptr; });
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceOutput> (std::move (output));
}

std::unique_ptr<InputPort> JuceMidiBackend::openInput (const PortInfo& port, InputCallback& callback)
{
    auto input = withAlsaMessagesCollected ([&] { return std::make_unique<JuceInput> (port, callback); },
                                            [] (const auto& opened) { return !opened->isOpen(); });
    if (!input->isOpen())
        return nullptr;
    return input;
}

} // namespace midi
