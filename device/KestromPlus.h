// The device model: one process-wide object that owns the settings file, the
// four stored mappings (one per control mode), the current mode and the
// chosen MIDI output, and loads, saves and sends mappings.
#pragma once

#include "device/Mapping.h"

#include <juce_events/juce_events.h>

#include <memory>

// A real mapping file is about 5 KB; anything far larger is refused unread.
inline constexpr size_t mappingFileSizeLimit = 1 << 20;

class KestromPlus
{
public:
    KestromPlus();
    virtual ~KestromPlus();

    // Created on first use; null once deleted, and never created again.
    JUCE_DECLARE_SINGLETON (KestromPlus, true)

    // Shares the current mapping's tree; invalid when there is none.
    Mapping getMapping() const;

    // The current mapping's mode; "cubase" when it has none.
    ControlMode getMode() const;

    // Makes the stored mapping of that mode current.
    void setMode (ControlMode mode);

    // The MIDI output that sendMapping opens, by name.
    void setDeviceName (const juce::String& name);
    void setDeviceNames (const juce::String& name);

    int getProductId() const;
    void setProductId (int productId);

    // Stores the "modes" tree in the settings.
    void saveSettings();

    // ".routa" files. Loading refuses, changing nothing, any file that is not a mapping this program could have
    // written (or is larger than mappingFileSizeLimit); a loaded mapping keeps only the attributes this program
    // writes, takes the place of the stored one of its mode and becomes current.
    juce::Result loadMapping (const juce::File& file);
    juce::Result saveMapping (const juce::File& file);

    // Sends the four blocks of the current mode's set to the chosen output.
    juce::Result sendMapping();

    class Impl;

private:
    friend struct KestromPlusTestAccess; // tests look at the stored mappings

    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (KestromPlus)
};

// The number of control `id` (1 to 42) on the current layer under the current
// mapping's mode, as the mapping image holds it.
int getControlNumber (int id);
