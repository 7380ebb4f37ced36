// The texts of the "Firmware Upgrade" dialog: step names and instructions,
// its fixed labels, and the dialog title in its forms.
#pragma once

#include <juce_core/juce_core.h>

namespace zelvik
{

// The dialog's plain title, and the title of the upgrader's boxes.
inline constexpr const char* firmwareUpgradeTitle = "Firmware Upgrade";

// The status line before any upgrade has run.
inline constexpr const char* initialStatusText = "Upgrade Progress";

inline constexpr const char* noteCaptionText = "Note:";
inline constexpr const char* noteText = "If your connected Zelvik product model name does not appear on the pull-down "
                                        "menu, select \"USB Audio Device\" as the MIDI In/Out device";

// Steps 0..4: "Connect", "Erase", "Activate", "Select Version" (online) or
// "Load File", "Upgrade"; "Invalid Step" for any other value.
juce::String stepName (int step, bool online);

// The instruction row of a step; empty for any other value.
juce::String stepInstruction (int step, bool online);

// "Step 1" .. "Step 5" above the buttons, and the same with ":" in front of
// the instruction rows.
juce::String stepTitleText (int step);
juce::String stepCaptionText (int step);

// The base title from the options: the repeat-mode counter wins over the
// test-mode full stop.
juce::String windowTitle();

// windowTitle, then ": " and the status unless the status is empty.
juce::String titleWithStatus (const juce::String& status);

// windowTitle, ": " and the model name.
juce::String productTitle (int productId);

// After key M has toggled the online mode: windowTitle, "." in the test
// mode, " [M]" when offline.
juce::String onlineModeKeyTitle (bool onlineMode);

// After key T has toggled the test mode: the plain title, "." in the test mode.
juce::String testModeKeyTitle();

} // namespace zelvik
