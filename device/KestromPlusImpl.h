// The device model's state behind KestromPlus: settings, the "modes" tree with the stored mappings, the current
// mapping and the chosen output. Shared by the device model's own sources and its tests; the editor does not use it.
#pragma once

#include "device/KestromPlus.h"
#include "device/MappingImage.h"

#include <juce_data_structures/juce_data_structures.h>

class KestromPlus::Impl
{
public:
    Impl();
    virtual ~Impl();

    // The settings file options. With a test root set, the folder lies below that root in place of the system's
    // all-users and per-user folders.
    static juce::PropertiesFile::Options makeSettingsOptions();

    // Tests only: where later settings objects keep their file; an empty File brings back the system's folders.
    static void setSettingsRootForTesting (const juce::File& root);

    void configureSettings();
    void initialiseModes();
    static Mapping makeMapping (ControlMode mode);
    void setCurrentMode (ControlMode mode);

    // The first stored mapping whose "mode" is exactly the mode's id string; invalid when none is.
    juce::ValueTree findMapOfMode (ControlMode mode) const;

    // The "modes" tree as one line of XML under the settings key.
    void saveModes();

    juce::Result sendMapping();

    juce::ApplicationProperties appProperties;
    juce::String inputDeviceName; // remembered, never read
    juce::String outputDeviceName;
    int productId;
    juce::ValueTree modesTree;
    juce::ValueTree currentMap;
    ControlMode currentMode{ ControlMode::userDefine };

private:
    JUCE_DECLARE_NON_COPYABLE (Impl)
};

namespace DeviceSettings
{
inline constexpr const char* applicationName = "Padlinks";
inline constexpr const char* folderName = "ZelvikAudio/Padlinks";
inline constexpr const char* filenameSuffix = ".conf";
inline constexpr const char* modesKey = "modes";
} // namespace DeviceSettings

// The "current" property of the "modes" tree: the id string of the current mode.
inline const juce::Identifier currentModeProperty{ "current" };
