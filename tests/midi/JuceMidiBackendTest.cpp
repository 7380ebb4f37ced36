#include "midi/JuceMidiBackend.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

namespace
{

struct NoMidiCase
{
    const char* name;
    // A whole ALSA configuration for the run, or nullptr for the machine's own.
    const char* alsaConfiguration;
};

// The lines of a run's standard error that are ALSA's or ours.
int countLines (const std::string& text, const std::string& wanted, bool whole)
{
    int count = 0;
    for (auto& line : juce::StringArray::fromLines (juce::String (text)))
        if (whole ? line.toStdString() == wanted : line.contains (wanted))
            ++count;
    return count;
}

bool sequencerOpensHere() { return ::access ("/dev/snd/seq", R_OK | W_OK) == 0; }

} // namespace

// ALSA reads its configuration once per process, and the message is said once per process: each row lists and opens
// ports several times in a fresh copy of this test program and reads what that copy wrote on standard error.
TEST (JuceMidiBackend, WithoutAMidiSystemTheListsAreEmptyAndThatIsSaidOnceInPlainWords)
{
    const NoMidiCase cases[] = {
        { "this machine", nullptr },
        // A sequencer type that ALSA does not know: it cannot be opened on any machine.
        { "a sequencer ALSA cannot open", "seq.default { type unknown_to_alsa }\n" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool noMidiSystem = c.alsaConfiguration != nullptr || !sequencerOpensHere();
        const int saidTimes = noMidiSystem ? 1 : 0;

        GTEST_FLAG_SET (death_test_style, "threadsafe");
        EXPECT_EXIT (
            {
                const auto scratch = testing_support::uniqueTempChild ("routa-alsa");
                if (c.alsaConfiguration != nullptr)
                {
                    scratch.createDirectory();
                    const auto file = scratch.getChildFile ("asound.conf");
                    file.replaceWithText (c.alsaConfiguration, false, false, "\n");
                    ::setenv ("ALSA_CONFIG_PATH", file.getFullPathName().toRawUTF8(), 1);
                }

                midi::JuceMidiBackend backend;
                struct : midi::InputCallback
                {
                    void handleIncomingMidiMessage (const juce::MidiMessage&) override {}
                } ignore;
                for (int i = 0; i < 4; ++i)
                {
                    const auto inputs = backend.getInputs();
                    const auto outputs = backend.getOutputs();
                    if (noMidiSystem)
                    {
                        EXPECT_TRUE (inputs.isEmpty());
                        EXPECT_TRUE (outputs.isEmpty());
                    }
                    EXPECT_EQ (backend.openOutput ({ "Gone", "no such port" }), nullptr);
                    EXPECT_EQ (backend.openInput ({ "Gone", "no such port" }, ignore), nullptr);
                }

                scratch.deleteRecursively();
                std::fflush (stdout);
                std::fflush (stderr);
                std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode (0),
            ::testing::Truly (
                [&] (const std::string& errors)
                {
                    return countLines (errors, midi::noMidiSystemMessage, true) == saidTimes &&
                           countLines (errors, "ALSA lib", false) == 0;
                }));
    }
}
