// The one way into the firmware upgrader: a warning to confirm, then the
// five-step wizard in its modal "Firmware Upgrade" dialog. Also a chooser of
// printf conversions by value type, and a plain document window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>

namespace zelvik
{

inline constexpr const char* upgraderStartTitle = "Firmware Upgrader about to start";
inline constexpr const char* upgraderStartWarning =
    "\n* IMPORTANT WARNING! *\n\nFAILURE TO FOLLOW THESE INSTRUCTIONS COULD DAMAGE YOUR DEVICE!!\n\n"
    "- Connect ONLY the device you want to update\n- Make sure the power supply is connected (if any)\n"
    "- Connect device directly to computer (no hub)\n- Do not touch device during firmware update";

// The build number the about box shows after the version.
inline constexpr const char* upgraderBuildNumber = "97";

// Records the operating-system index that paces the upgrade, asks with the
// warning when showWarning is true, and runs the wizard for the product in a
// modal dialog centred on parent. Returns 0 when the warning is declined,
// otherwise the dialog's modal result, once the dialog has closed and been
// deleted (its wizard then sends any device left in upgrade mode back).
int runFirmwareUpgrader (int productId, juce::Component* parent, bool showWarning, bool onlineMode);

// The start warning, an OK/Cancel box: true for OK.
bool confirmUpgraderStart();

// The conversion of the wide-character printf family for a value's type:
// "%S" for narrow strings (and juce::String), "%s" for wide ones, "%c" for
// characters, "%d" for short and int, "%lf" for float and double, "0x%X" for
// anything else.
template <typename Value>
const char* printfFormatFor (const Value&)
{
    using T = std::decay_t<Value>;
    using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;

    if constexpr (std::is_pointer_v<T> && (std::is_same_v<Pointee, char> || std::is_same_v<Pointee, unsigned char>))
        return "%S";
    else if constexpr (std::is_same_v<T, juce::String>)
        return "%S";
    else if constexpr (std::is_pointer_v<T> && std::is_same_v<Pointee, wchar_t>)
        return "%s";
    else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, unsigned char>)
        return "%c";
    else if constexpr (std::is_same_v<T, short> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
                       std::is_same_v<T, unsigned int>)
        return "%d";
    else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
        return "%lf";
    else
        return "0x%X";
}

// A document window whose close button is left to the framework's default,
// which does nothing.
class UpgraderDocumentWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;

    void closeButtonPressed() override;
};

} // namespace zelvik
