/*
 * Tests for the firmware upgrader's MIDI port lists, run against an in-memory MIDI backend that
 * each test fills with output and input names in a chosen order. The fixture installs that backend
 * through a scoped guard and sets up scoped options, so changes a test makes to testMode or
 * autoMode stay inside that test. The tests check the listing and display-name functions, how
 * upgrade ports are recognised, the port filter's truth table, and the counting and census
 * queries.
 */
#include "firmware/MidiDeviceLists.h"

#include "UpgraderTestSupport.h"
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

using namespace zelvik;

namespace
{
class MidiDeviceLists : public ::testing::Test
{
protected:
    // Names are added in the given order, which matters because the lists must keep the order the
    // backend reports.
    void addOutputs (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            ports->addOutput (name);
    }

    void addInputs (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            ports->addInput (name);
    }

    // The same backend object is shared with scopedBackend, so ports added here are the ones the
    // listing functions see.
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
};
} // namespace

TEST_F (MidiDeviceLists, ListsDropRepeatsBlanksAndSystemPortsAndKeepTheFrameworkOrder)
{
    // Blank and whitespace-only names, any name containing "Microsoft" in any letter case, and
    // "Midi Through" are dropped. Repeats are matched with letter case counted, so "tonvane 3s"
    // survives next to "Tonvane 3S".
    addOutputs ({ "Tonvane 3S", "Microsoft GS Wavetable Synth", "   ", "", "Midi Through Port-0", "Tonvane 3S",
                  "ZELVIK FIRMWARE UPGRADE", "my MICROSOFT port", "Alpha", "tonvane 3s" });

    EXPECT_EQ (listPorts (true),
               juce::StringArray ({ "Tonvane 3S", "ZELVIK FIRMWARE UPGRADE", "Alpha", "tonvane 3s" }));
    EXPECT_EQ (listPortDisplayNames (true),
               juce::StringArray ({ "Tonvane 3S", "Zelvik firmware upgrade manager", "Alpha", "tonvane 3s" }));
    EXPECT_EQ (listDevicePorts (true, false), listPorts (true));
    // With its second argument true, listDevicePorts also drops the upgrade port. With it false,
    // the result equals listPorts.
    EXPECT_EQ (listDevicePorts (true, true), juce::StringArray ({ "Tonvane 3S", "Alpha", "tonvane 3s" }));

    EXPECT_TRUE (listPorts (false).isEmpty());
}

TEST_F (MidiDeviceLists, ConnectWaitSeesNeitherSystemNorUpgradeInputs)
{
    addInputs ({ "Midi Through Port-0", "Microsoft MIDI Mapper", "Zelvik firmware upgrade" });

    EXPECT_TRUE (listDevicePorts (false, true).isEmpty());
    // System inputs stay hidden even when the upgrade input is let through.
    EXPECT_EQ (listDevicePorts (false, false), juce::StringArray ({ "Zelvik firmware upgrade" }));
}

TEST_F (MidiDeviceLists, UpgradePortNames)
{
    EXPECT_TRUE (isUpgradePortName ("Zelvik firmware upgrade"));
    // Matching ignores letter case and finds the phrase anywhere in the name, but the whole phrase
    // must be there.
    EXPECT_TRUE (isUpgradePortName ("2- ZELVIK Firmware UPGRADE MIDI 1"));
    EXPECT_FALSE (isUpgradePortName ("Zelvik firmware"));

    // A port that merely looks like the maker's counts only in the test mode
    // outside the automatic mode.
    const juce::String lookalike = "  zelvik usb MIDI 1 ";
    EXPECT_FALSE (isUpgradePortName (lookalike));
    testMode = true;
    EXPECT_TRUE (isUpgradePortName (lookalike));
    EXPECT_FALSE (isUpgradePortName ("Zelvik keys")); // no "Midi" after the brand
    autoMode = true;
    EXPECT_FALSE (isUpgradePortName (lookalike));
}

TEST_F (MidiDeviceLists, PortFilter)
{
    struct Case
    {
        const char* name;
        bool ordinaryPort, allowUpgradePort, passes;
    };

    // An empty name passes the filter, so blanks must be removed by the listing itself. An upgrade
    // port passes when ordinaryPort is false, whatever allowUpgradePort says.
    const Case cases[] = {
        { "Padlinks", true, true, true },
        { "Padlinks", true, false, true },
        { "Padlinks", false, true, false },
        { "Microsoft GS Wavetable Synth", true, true, false },
        { "midi through port-0", true, true, false },
        { "zelvik firmware upgrade", true, true, true },
        { "zelvik firmware upgrade", true, false, false },
        { "zelvik firmware upgrade", false, false, true },
        { "", true, false, true },
    };

    for (auto& c : cases)
        EXPECT_EQ (passesPortFilter (c.name, c.ordinaryPort, c.allowUpgradePort), c.passes)
            << c.name << " " << c.ordinaryPort << c.allowUpgradePort;
}

TEST_F (MidiDeviceLists, DisplayNamesTranslateBackToTheFirstUpgradeOutput)
{
    // With no outputs at all, the display name maps to an empty string.
    EXPECT_EQ (portNameForDisplayName (upgradePortDisplayName), "");

    addOutputs ({ "Padlinks", "Zelvik firmware upgrade 1", "ZELVIK firmware upgrade 2" });
    addInputs ({ "Zelvik firmware upgrade 9" });

    EXPECT_EQ (portDisplayName ("Zelvik firmware upgrade 2"), upgradePortDisplayName);
    EXPECT_EQ (portDisplayName ("Padlinks"), "Padlinks");

    // The first matching output in list order is chosen. The input "upgrade 9" is never
    // considered.
    EXPECT_EQ (portNameForDisplayName (upgradePortDisplayName), "Zelvik firmware upgrade 1");
    EXPECT_EQ (portNameForDisplayName ("Padlinks"), "Padlinks");
    EXPECT_EQ (portNameForDisplayName ("Not plugged in"), "Not plugged in");

    // Upgrade-mode ports are listed only under the display name.
    EXPECT_EQ (portNameForDisplayName ("ZELVIK firmware upgrade 2"), "");
}

TEST_F (MidiDeviceLists, PortQueries)
{
    addOutputs ({ "Microsoft Padlinks", "Padlinks MIDI", "Zelvik firmware upgrade", "zelvik FIRMWARE upgrade",
                  "Padlinks MIDI", "Zelvik firmware upgrade 2", "padlink 2", "Tonvane 3S" });
    addInputs ({ "Padlinks MIDI" });

    // Unfiltered and with letter case significant.
    EXPECT_EQ (countPortsContaining ("Padlinks", true), 3);
    // Counts "Zelvik firmware upgrade" and "... upgrade 2", but not the lower-case one. The
    // Padlinks count of 3 above includes the Microsoft port and the repeat.
    EXPECT_EQ (countPortsContaining ("Zelvik firmware upgrade", true), 2);
    EXPECT_EQ (countPortsContaining ("Padlinks", false), 1);
    EXPECT_EQ (countPortsContaining ("Kestrom", true), 0);

    // Positions in listPorts: the Microsoft port and the repeat are gone.
    EXPECT_EQ (indexOfPortContaining ("Zelvik firmware upgrade", true), 1);
    // The filtered list is Padlinks MIDI, Zelvik firmware upgrade, zelvik FIRMWARE upgrade, Zelvik
    // firmware upgrade 2, padlink 2, Tonvane 3S, so Tonvane is at index 5.
    EXPECT_EQ (indexOfPortContaining ("3S", true), 5);
    EXPECT_EQ (indexOfPortContaining ("3s", true), -1);
    EXPECT_EQ (indexOfPortContaining ("Padlinks", false), 0);

    // Two exact upgrade markers (the other-case one is not counted), and
    // four ports of product 26 (the Microsoft one and the repeat included).
    EXPECT_EQ (portCensus (26, 16), 2 * 16 + 4);
    EXPECT_EQ (portCensus (111, 16), 2 * 16 + 1);
    EXPECT_EQ (portCensus (49, 16), 2 * 16);

    const juce::StringArray names{ "Alpha", "Tonvane 3S", "Padlinks MIDI", "padlink 2" };
    // Names are searched in array order, so "Padlinks MIDI" is found before "padlink 2".
    EXPECT_EQ (firstPortOfProduct (26, names), "Padlinks MIDI");
    EXPECT_EQ (firstPortOfProduct (49, names), "");
}

TEST_F (MidiDeviceLists, CensusOfTwoUpgradePortsAndThreeProductPorts)
{
    addOutputs (
        { "Zelvik firmware upgrade", "Padlinks 1", "Zelvik firmware upgrade", "Padlinks 2", "padlink", "Qorza" });
    // 35 = 2 × 16 for the two exact upgrade names, plus 3 for "Padlinks 1", "Padlinks 2" and
    // "padlink".
    EXPECT_EQ (portCensus (26, 16), 35);
}
