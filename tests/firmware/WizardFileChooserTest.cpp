// The fourth step's "Choose The Firmware File" chooser is modal for the
// wizard's window: while it is open no key or click reaches the wizard or its
// step buttons.
#include "WizardTestSupport.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/support/WaitingFileDialog.h"

#include <gtest/gtest.h>

using namespace zelvik;
using testing_support::clickThroughWindow;
using testing_support::keyThroughWindow;

TEST (WizardFileChooser, NoKeyOrClickReachesTheWizardWhileItIsOpen)
{
    auto ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;

    // Offline after a successful Activate step, the wizard holding the keyboard focus.
    test::WizardInDialog shown (26, false);
    auto& wizard = shown.wizard;
    auto& window = shown.dialog;
    wizard.setStep (2);
    wizard.grabKeyboardFocus();
    const auto title = shown.title();
    const auto children = wizard.getNumChildComponents();
    const auto switches = [] {
        return std::vector<bool>{ repeatMode, testMode, acceptAnyProduct, autoMode, abortRequested };
    };
    const auto switchesBefore = switches();

    testing_support::KeyProbe probe;
    window.addKeyListener (&probe);

    std::vector<std::function<void()>> actions;
    for (auto key : { 'S', 'T', 'O', 'A', 'M' })
        actions.push_back ([&window, key] { keyThroughWindow (window, juce::KeyPress (key + 'a' - 'A')); });
    for (auto key : { juce::KeyPress::escapeKey, juce::KeyPress::F1Key })
        actions.push_back ([&window, key] { keyThroughWindow (window, juce::KeyPress (key)); });
    for (int k = 0; k < wizardStepCount; ++k)
        actions.push_back ([&wizard, k] { clickThroughWindow (wizard.getStepButton (k)); });

    testing_support::WaitingFileDialog dialog (actions);
    wizard.setFirmwareFileAsker ([&dialog] (const juce::File&) { return dialog.ask(); });
    wizard.onLoadFirmware();

    EXPECT_EQ (dialog.asks, 1) << "no second chooser";
    EXPECT_TRUE (dialog.opened.isEmpty()) << "no box or chooser: " << dialog.opened.joinIntoString (", ");
    EXPECT_TRUE (probe.keys.isEmpty()) << "no key reached the wizard or its window: "
                                       << probe.keys.joinIntoString (", ");
    EXPECT_EQ (switches(), switchesBefore) << "S, T, O, A and Escape";
    EXPECT_FALSE (wizard.isOnlineMode());
    EXPECT_EQ (shown.title(), title);
    EXPECT_EQ (test::enabledButtons (wizard), (std::vector<bool>{ false, false, true, true, false }));
    EXPECT_EQ (wizard.getNumChildComponents(), children);

    // Closed, the chooser leaves the wizard taking keys again.
    keyThroughWindow (window, juce::KeyPress ('t'));
    EXPECT_EQ (probe.keys.size(), 1);
    EXPECT_NE (testMode, switchesBefore[1]);

    window.removeKeyListener (&probe);
}
