// Tests of the device model: process-wide image state reset around each test, settings kept in a temporary
// folder (never below /var or the home folder), and a look at the model's stored mappings.
#pragma once

#include "DeviceState.h"

#include "device/KestromPlusImpl.h"
#include "tests/support/TempFolder.h"

struct KestromPlusTestAccess
{
    static juce::ValueTree modesTree (const KestromPlus& model) { return model.impl->modesTree; }
    static juce::String outputDeviceName (const KestromPlus& model) { return model.impl->outputDeviceName; }
    static juce::String inputDeviceName (const KestromPlus& model) { return model.impl->inputDeviceName; }
};

class DeviceModelTest : public DeviceStateTest
{
protected:
    void SetUp() override
    {
        DeviceStateTest::SetUp();
        scratch = testing_support::uniqueTempChild ("routa-device-test");
        ASSERT_TRUE (scratch.createDirectory());
        KestromPlus::Impl::setSettingsRootForTesting (scratch.getChildFile ("settings"));
    }

    void TearDown() override
    {
        KestromPlus::Impl::setSettingsRootForTesting ({});
        scratch.deleteRecursively();
        DeviceStateTest::TearDown();
    }

    // Where a model made now keeps its settings.
    juce::File settingsFile() const
    {
        return scratch.getChildFile ("settings").getChildFile ("ZelvikAudio/Padlinks/Padlinks.conf");
    }

    // The "modes" value as a fresh settings object with the model's options reads it.
    juce::String storedModesText() const
    {
        juce::PropertiesFile settings (KestromPlus::Impl::makeSettingsOptions());
        return settings.getValue ("modes");
    }

    static juce::ValueTree modesOf (const KestromPlus& model) { return KestromPlusTestAccess::modesTree (model); }

    juce::File scratch;
};
