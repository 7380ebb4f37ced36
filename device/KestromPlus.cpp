/*
 * Implements the process-wide device model and the state it keeps behind Impl. Construction sets
 * up the settings options, fills the "modes" tree with one default mapping per control mode and
 * makes the Cubase one current. Destruction stores that tree under the settings key, then releases
 * Impl and clears the singleton. The public setters and getters forward to Impl's fields, and
 * getMapping wraps the current tree, so edits made through it reach the stored mapping.
 * getControlNumber reads the singleton's mode to look up a control's number.
 */
#include "device/KestromPlusImpl.h"

JUCE_IMPLEMENT_SINGLETON (KestromPlus)

namespace
{

// A function-local static holds the test root for the whole run and starts out as an empty File,
// which makeSettingsOptions takes to mean the system's folders.
juce::File& settingsRootForTesting()
{
    static juce::File root;
    return root;
}

} // namespace

//==============================================================================
KestromPlus::KestromPlus() : impl (std::make_unique<Impl>()) {}

// The modes are saved while Impl still owns the tree and the settings; clearing the instance
// afterwards makes getInstance return null instead of a deleted object.
KestromPlus::~KestromPlus()
{
    impl->saveModes();
    impl.reset(); // the settings objects write their files as they go
    clearSingletonInstance();
}

Mapping KestromPlus::getMapping() const { return Mapping (impl->currentMap); }

ControlMode KestromPlus::getMode() const { return getMapping().getMode(); }

void KestromPlus::setMode (ControlMode mode) { impl->setCurrentMode (mode); }

void KestromPlus::setDeviceName (const juce::String& name) { impl->outputDeviceName = name; }

void KestromPlus::setDeviceNames (const juce::String& name)
{
    impl->inputDeviceName = name;
    impl->outputDeviceName = name;
}

int KestromPlus::getProductId() const { return impl->productId; }

void KestromPlus::setProductId (int productId) { impl->productId = productId; }

void KestromPlus::saveSettings() { impl->saveModes(); }

//==============================================================================
KestromPlus::Impl::Impl()
{
    // The storage options go to appProperties before anything else, so the settings objects it
    // creates later use the chosen folder.
    configureSettings();
    inputDeviceName = {};
    outputDeviceName = {};
    modesTree = juce::ValueTree (MappingIds::modes);
    currentMap = {};
    currentMode = ControlMode (ControlMode::userDefine);
    productId = mappedProductId;
    // modesTree was just replaced with an empty tree, so this call always builds the four default
    // mappings here.
    initialiseModes();
}

KestromPlus::Impl::~Impl() = default;

juce::PropertiesFile::Options KestromPlus::Impl::makeSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = DeviceSettings::applicationName;
    options.folderName = DeviceSettings::folderName;
    options.filenameSuffix = DeviceSettings::filenameSuffix;
    // The file is shared by all users and kept as compressed binary instead of plain text.
    options.commonToAllUsers = true;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;

    // JUCE takes an absolute folder name as it stands, for the all-users and the per-user file alike.
    if (const auto& root = settingsRootForTesting(); root != juce::File())
        options.folderName = root.getChildFile (DeviceSettings::folderName).getFullPathName();

    return options;
}

void KestromPlus::Impl::setSettingsRootForTesting (const juce::File& root) { settingsRootForTesting() = root; }

void KestromPlus::Impl::configureSettings() { appProperties.setStorageParameters (makeSettingsOptions()); }

void KestromPlus::Impl::initialiseModes()
{
    if (modesTree.getNumChildren() > 0)
        return;

    // Mappings are appended in mode order 0 to 3 with no undo manager; the early return above
    // keeps a tree that already has children from getting a second set.
    for (int mode = 0; mode < ControlMode::numModes; ++mode)
        modesTree.appendChild (makeMapping (ControlMode (mode)).getTree(), nullptr);

    // Cubase becomes current, not the User Define mode the constructor set earlier.
    setCurrentMode (ControlMode (ControlMode::cubase));
}

Mapping KestromPlus::Impl::makeMapping (ControlMode mode) { return Mapping (mode); }

void KestromPlus::Impl::setCurrentMode (ControlMode mode)
{
    currentMode = mode;
    currentMap = findMapOfMode (mode);
    // For a mode outside 0 to 3 the id string is empty, so "current" is set to an empty string and
    // currentMap is taken from the lookup for that empty string.
    modesTree.setProperty (currentModeProperty, mode.getIdString(), nullptr);
}

juce::ValueTree KestromPlus::Impl::findMapOfMode (ControlMode mode) const
{
    const auto idString = mode.getIdString();

    // When several children share a mode string, the first one found in the tree wins.
    for (const auto& child : modesTree)
        if (child.hasProperty (MappingIds::mode) && child.getProperty (MappingIds::mode).toString() == idString)
            return child;

    return {};
}

void KestromPlus::Impl::saveModes()
{
    // Falls back to the user's own file when the all-users file cannot be written.
    auto* settings = appProperties.getCommonSettings (true);

    if (settings == nullptr)
        return;

    // createXml gives null for an invalid tree, and then nothing is stored and the old value
    // stays.
    if (const auto xml = modesTree.createXml())
        settings->setValue (DeviceSettings::modesKey, xml.get());
}

//==============================================================================
int getControlNumber (int id)
{
    // The check runs only in debug builds; in a release build an id outside 1 to 42 reaches
    // controlIndex, which turns it into -1.
    jassert (inRange (id, 1, numControls));

    // After shut-down there is no model; like a model without a current mapping it reads as "cubase".
    const auto* model = KestromPlus::getInstance();
    const auto mode = model != nullptr ? model->getMode() : Mapping (juce::ValueTree()).getMode();

    return getBlockControlNumber (mode, controlIndex (id));
}
