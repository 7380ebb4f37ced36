/*
 * Builds the mapping editor and routes its events: the constructor creates the captions, selectors
 * and command buttons, listens to them and to the control section's buttons, and starts every
 * mapping set from the factory blocks. Clicking a control button selects it and fills the three
 * value lists for the current mode; changing a list writes into the current block or into the
 * selected button. refresh() pushes the mode and device status into every block of the current set
 * before redrawing the controls and refilling the lists. The mode is read from the device model
 * singleton at each use, so currentSet() and currentBlock() follow any mode change.
 */
#include "app/ContentComponent.h"

#include "app/AboutComponent.h"
#include "app/DeviceSelectComponent.h"
#include "common/ModalChooser.h"
#include "common/ModalFileDialog.h"
#include "common/RegularFile.h"
#include "device/KestromPlus.h"
#include "device/LabelTables.h"
#include "device/MappingImage.h"
#include "firmware/UpgraderLaunch.h"
#include "resources/EmbeddedImages.h"

namespace
{

// Fixed editor size; the product image is centred on this width rather than on getWidth().
constexpr int editorWidth = 989;
constexpr int editorHeight = 488;
// The logo and the product image are centred vertically in this band, and the control section
// starts below the product image.
constexpr int headerHeight = 53;

const juce::Colour backgroundColour{ 0xffeeeeee };
const juce::Colour captionColour{ 0xff000000 };

// The channel list has items 1 to 16, each item id equal to its channel number.
constexpr int numChannels = 16;

// Command button texts; the two file commands also title the boxes that report their failures.
constexpr const char* saveFileText = "Save File";
constexpr const char* loadFileText = "Load File";

// Used both as the load dialog's "*.routa" filter and as the suffix withMappingExtension appends.
constexpr const char* mappingFileExtension = ".routa";

// Reads the mode anew each time: the user can switch modes at any moment.
ControlMode currentMode() { return KestromPlus::getInstance()->getMode(); }

// Picks the set for the current mode by indexing the mapping image with mappingSetOf.
std::array<MappingBlock, numLayers>& currentSet() { return mappingImage[(size_t)mappingSetOf (currentMode())]; }

MappingBlock& currentBlock() { return currentBlockOf (currentMode()); }

// Keeps the combo box's values list parallel to its items, so the item at index n has value
// getValues()[n], as long as items are added only through here.
void addValueItem (MapComboBox& comboBox, const juce::String& text, int itemId, int value)
{
    comboBox.addItem (text, itemId);
    comboBox.getValues().add (value);
}

// Clears both lists together so they stay parallel; no notification is sent, so comboBoxChanged is
// not called for the cleared selection.
void clearValueItems (MapComboBox& comboBox)
{
    comboBox.clear (juce::dontSendNotification);
    comboBox.getValues().clear();
}

// JUCE on Linux reports the character typed, so a letter key comes in either case.
bool isLetterKey (const juce::KeyPress& key, char upperCase)
{
    const auto code = key.getKeyCode();
    // Accepts either case: for 'F' (70) the lower-case code is 70 - 65 + 97 = 102, which is 'f'.
    return code == upperCase || code == upperCase - 'A' + 'a';
}

// The outcome boxes of the commands; they do not wait for the user.
void showOutcome (const juce::String& title, const juce::String& message)
{
    // Returns at once; the box shows after the command has finished.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

const char* fileDialogTitle (ContentComponent::FileRequest request)
{
    // Titles both the native dialog and the modal run around it.
    return request == ContentComponent::FileRequest::save ? "Save Mapping" : "Load Mapping";
}

juce::File askWithNativeDialog (ContentComponent::FileRequest request)
{
    // The editor asks about overwriting itself, once the name has its extension.
    const auto purpose = request == ContentComponent::FileRequest::save ? modalfiledialog::Purpose::save
                                                                        : modalfiledialog::Purpose::open;
    // No starting folder is given, and only "*.routa" files are offered.
    return modalfiledialog::askNatively (purpose, fileDialogTitle (request), juce::File(),
                                         juce::String ("*") + mappingFileExtension);
}

bool userAllowsOverwriting (const juce::File& file, juce::Component* around)
{
    // With no callback the box runs modally and returns true only when the user picks "Overwrite".
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "File already exists",
                                               "There's already a file called: " + file.getFullPathName() +
                                                   "\n\nAre you sure you want to overwrite it?",
                                               "Overwrite", "Cancel", around, nullptr);
}

} // namespace

// Starts with the native dialogs; setFileAsker can replace them.
ContentComponent::ContentComponent() : fileAsker (askWithNativeDialog)
{
    logoImage = juce::ImageCache::getFromMemory (BinaryData::ZelvikLogo_png, BinaryData::ZelvikLogo_pngSize);
    productImage = juce::ImageCache::getFromMemory (BinaryData::prod_png, BinaryData::prod_pngSize);

    addAndMakeVisible (controlSection);
    // The section's buttons and labels already exist, made by its own constructor; this count
    // bounds the listener loop further down.
    const auto numSectionChildren = controlSection.getNumChildComponents();

    // The layer selector has no caption, so it stays out of the captioned list.
    addAndMakeVisible (layerBox);

    // Each pair takes the caption text at the same index in captionTexts, so both arrays must keep
    // the same order and length.
    const std::pair<juce::Label*, juce::ComboBox*> captioned[] = {
        { &deviceStatusCaption, &deviceStatusBox }, { &controlModeCaption, &controlModeBox },
        { &messageTypeCaption, &messageTypeBox },   { &channelCaption, &channelBox },
        { &midiMessageCaption, &midiMessageBox },
    };
    const char* const captionTexts[] = { "Device Status", "Control Mode", "Message Type", "Channel", "MIDI Message" };

    for (size_t i = 0; i < std::size (captioned); ++i)
    {
        auto& [caption, comboBox] = captioned[i];
        addAndMakeVisible (caption);
        caption->setText (captionTexts[i], juce::dontSendNotification);
        caption->setColour (juce::Label::textColourId, captionColour);
        caption->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (comboBox);
    }

    const std::pair<CommandButton*, const char*> commands[] = {
        { &saveFileButton, saveFileText }, { &loadFileButton, loadFileText },
        { &sendDataButton, "Send Data" },  { &firmwareUpgradeButton, "Firmware Upgrade" },
        { &connectButton, "Connect" },
    };
    for (auto& [button, text] : commands)
    {
        addAndMakeVisible (button);
        button->setButtonText (text);
    }

    juce::ComboBox* const comboBoxes[] = { &controlModeBox, &messageTypeBox,  &channelBox,
                                           &midiMessageBox, &deviceStatusBox, &layerBox };
    for (auto* comboBox : comboBoxes)
    {
        // The editor listens to every selector; comboBoxChanged tells them apart by address.
        comboBox->addListener (this);
        // Only the mode list takes the keyboard focus when clicked.
        if (comboBox != &controlModeBox)
            comboBox->setWantsKeyboardFocus (false);
    }

    // getChildren lists only direct children, which holds the command buttons but not the control
    // section's buttons; those are hooked up by the next loop.
    for (auto* child : getChildren())
        if (auto* command = dynamic_cast<CommandButton*> (child))
            command->addListener (this);

    // The cast skips the section's labels, so only its buttons get this listener.
    for (int i = 0; i < numSectionChildren; ++i)
        if (auto* button = dynamic_cast<juce::Button*> (controlSection.getChildComponent (i)))
            button->addListener (this);

    // Item ids start at 1 because id 0 means no selection; comboBoxChanged turns an id back into
    // an index with id - 1.
    for (int layer = 0; layer < numLayers; ++layer)
        addValueItem (layerBox, layerNames[layer], layer + 1, layer);
    for (int status = 0; status < numDeviceStatuses; ++status)
        addValueItem (deviceStatusBox, deviceStatusNames[status], status + 1, status);

    // Every start begins from the factory blocks in both sets; the User Define set carries its own mode byte.
    for (auto& set : mappingImage)
        for (size_t layer = 0; layer < set.size(); ++layer)
            set[layer] = factoryDefaultBlocks[layer];
    // Only the User Define set gets this mode byte here; refresh writes the mode byte of the
    // current set later.
    for (auto& block : mappingImage[(size_t)mappingSetOf (ControlMode (ControlMode::userDefine))])
        block[blockControlModeByte] = ControlMode::userDefine;

    // Restores the current mode's factory block and runs refresh, which writes mode and status
    // into the current set and redraws the section.
    resetCurrentLayer();

    // Item index equals layer index because the layers were added in order; no notification, so
    // comboBoxChanged does not run during construction.
    layerBox.setSelectedItemIndex (currentLayer, juce::dontSendNotification);
    // The block's status byte serves directly as the item index, since statuses were added in
    // order from 0.
    deviceStatusBox.setSelectedItemIndex (currentBlock()[blockDeviceStatusByte], juce::dontSendNotification);

    // Setting the size triggers resized(), which lays out every child.
    setSize (editorWidth, editorHeight);
}

ContentComponent::~ContentComponent() = default;

//==============================================================================
juce::Rectangle<int> ContentComponent::getLogoBounds() const
{
    const auto height = logoImage.getHeight() / 2;
    // Half-size logo, centred in the header: a 60-pixel-high image gives height 30 and y = (53 -
    // 30) / 2 = 11.5, truncated to 11.
    return { 34, (int)((float)(headerHeight - height) / 2.0f), logoImage.getWidth() / 2, height };
}

juce::Rectangle<int> ContentComponent::getProductImageBounds() const
{
    // Centred on the editor's fixed width, whatever its current one.
    const auto height = productImage.getHeight();
    // A 400-pixel-wide image gives x = (989 - 400) / 2 = 294; an image taller than the header gets
    // a negative y.
    return { (editorWidth - productImage.getWidth()) / 2, (int)((float)(headerHeight - height) / 2.0f),
             productImage.getWidth(), height };
}

void ContentComponent::resized()
{
    layoutSelectors();
    layoutButtons();

    const auto product = getProductImageBounds();
    // The section starts below the product image and is given the editor's full height, so it
    // reaches past the bottom edge.
    controlSection.setBounds (0, product.getBottom(), getWidth(), getHeight());
}

void ContentComponent::layoutSelectors()
{
    const auto width = (float)getWidth();
    const auto height = getHeight();

    // Column weights 2, 2, 4, 2, 2, 4 with a margin factor of 5.
    constexpr float weightSum = 16.0f;
    constexpr float margin = 5.0f;
    // At width 989: gap = 989 / 16 / 5 = 12.3625 and unit = (989 - 5 * 12.3625) / 16 = 57.95.
    const auto gap = width / weightSum / margin;
    const auto unit = (width - margin * gap) / weightSum;

    // At width 989 this gives x 81, y 206 and width 115; the layer box's position follows the unit
    // but not the height.
    layerBox.setBounds ((int)((double)unit * 1.4), (int)(22 * 9.4), (int)(2 * unit), 22);

    // The selector row sits 85 pixels above the bottom: y 403 at the editor's height of 488.
    const auto rowY = height - 85;
    const std::pair<juce::ComboBox*, float> row[] = {
        { &deviceStatusBox, 2.0f }, { &controlModeBox, 4.0f }, { &messageTypeBox, 2.0f },
        { &channelBox, 2.0f },      { &midiMessageBox, 4.0f },
    };
    juce::Label* const captions[] = { &deviceStatusCaption, &controlModeCaption, &messageTypeCaption, &channelCaption,
                                      &midiMessageCaption };

    // The first column starts at (int)(4 + 57.95) = 61 at width 989.
    auto x = (int)(4.0f + unit);
    for (size_t i = 0; i < std::size (row); ++i)
    {
        const auto columnWidth = (int)(row[i].second * unit);
        if (i > 0)
            x = (int)((float)row[i - 1].first->getX() + ((float)row[i - 1].first->getWidth() + gap));

        row[i].first->setBounds (x, rowY, columnWidth, 22);
        // Each caption sits 20 pixels above its box and has the same width, so it centres over it.
        captions[i]->setBounds (x, rowY - 20, columnWidth, 22);
    }
}

void ContentComponent::layoutButtons()
{
    constexpr int buttonWidth = 94;
    constexpr int buttonHeight = 23;
    const auto y = getHeight() - 33;

    firmwareUpgradeButton.setBounds (65, y, buttonWidth, buttonHeight);
    // Connect is 4.5 button widths right of the firmware button: 65 + 423 = 488.
    connectButton.setBounds ((int)(65 + 4.5 * buttonWidth), y, buttonWidth, buttonHeight);

    auto x = connectButton.getX();
    for (auto* button : { &sendDataButton, &loadFileButton, &saveFileButton })
    {
        // Steps of 106 are a 94-pixel button plus a 12-pixel gap, putting Send Data at 594, Load
        // File at 700 and Save File at 806.
        x += 106;
        button->setBounds (x, y, buttonWidth, buttonHeight);
    }
}

//==============================================================================
void ContentComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    g.fillAll (backgroundColour);

    // Starts at x 555.5 and is half the width less 132 wide: 362.5 by 68.32 at 989 by 488.
    const juce::Rectangle<float> valuePanel (132.0f + 423.5f, 381.0f, (float)(width * 0.5 - 132),
                                             (float)(height * 0.14));
    g.setColour (juce::Colour (0xffd8d8d8));
    g.fillRoundedRectangle (valuePanel, 5.0f);
    g.setColour (juce::Colour (0xffbbbbbb));
    g.drawRoundedRectangle (valuePanel, 5.0f, 2.0f);

    // Inset 27 pixels from each side, starting at the header's bottom.
    const juce::Rectangle<float> controlPanel (27.0f, 53.0f, (float)(width - 54), 320.0f);
    g.setColour (juce::Colour (0xffc8c8c8));
    g.fillRoundedRectangle (controlPanel, 15.0f);
    g.setColour (juce::Colour (0xffbbbbbb));
    g.drawRoundedRectangle (controlPanel, 15.0f, 2.0f);

    // One line between the hardware's channel strips.
    g.setColour (juce::Colour (0xff808080));
    for (int i = 0; i < 9; ++i)
    {
        // Nine lines, at x = 314, 389, up to 914, each 3 pixels wide.
        const auto x = (float)(314 + 75 * i);
        g.drawLine (x, 203.0f, x, 341.0f, 3.0f);
    }

    g.setColour (juce::Colour (0xffa0a0a0));
    g.fillEllipse (105.0f, 272.0f, 72.0f, 72.0f);

    // Drawn after the panels so the images sit on top of them.
    drawHeaderImages (g);

    // Drawn last so the "About.." box covers everything else; its position comes from the latest
    // mouseMove.
    if (logoHovered)
    {
        // Starts at the pointer, centred on it vertically.
        const auto x = lastMousePosition.x;
        const auto y = lastMousePosition.y - 10.0f;
        g.setColour (juce::Colour (0xdfffffff));
        g.fillRoundedRectangle (x, y, 51.8f, 20.0f, 5.0f);
        g.setColour (juce::Colour (0xff000000));
        g.drawText ("About..", juce::Rectangle<int> ((int)x, (int)y, 51, 20), juce::Justification::centred, true);
    }
}

void ContentComponent::drawHeaderImages (juce::Graphics& g)
{
    const auto logo = getLogoBounds();
    // The whole source image is scaled into the bounds, which halves the logo.
    g.drawImage (logoImage, logo.getX(), logo.getY(), logo.getWidth(), logo.getHeight(), 0, 0, logoImage.getWidth(),
                 logoImage.getHeight());

    const auto product = getProductImageBounds();
    g.drawImage (productImage, product.getX(), product.getY(), product.getWidth(), product.getHeight(), 0, 0,
                 productImage.getWidth(), productImage.getHeight());
}

//==============================================================================
void ContentComponent::mouseMove (const juce::MouseEvent& event)
{
    lastMousePosition = event.position;
    logoHovered = getLogoBounds().contains (event.getPosition());
    // Repaints on every move so the "About.." box follows the pointer over the logo.
    repaint();
}

void ContentComponent::mouseExit (const juce::MouseEvent&)
{
    // Clears the hover so the box disappears once the pointer leaves the editor.
    logoHovered = false;
    repaint();
}

void ContentComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    // Acts only when the press is inside the logo and outside the product image.
    if (!getLogoBounds().contains (position) || getProductImageBounds().contains (position))
        return;

    // Hides the hover box before the About window opens.
    logoHovered = false;
    repaint();
    showAbout();
}

//==============================================================================
bool ContentComponent::keyPressed (const juce::KeyPress& key)
{
    if (isLetterKey (key, 'F'))
    {
        showFirmwareUpgrader();
    }
    else if (isLetterKey (key, 'R'))
    {
        // Resets the device model's mapping first, so the refresh run by resetCurrentLayer redraws
        // the section from the reset mapping.
        KestromPlus::getInstance()->getMapping().resetToDefaults();
        resetCurrentLayer();
    }
    else if (key.getKeyCode() == juce::KeyPress::F1Key)
    {
        showAbout();
    }

    return juce::Component::keyPressed (key);
}

void ContentComponent::buttonClicked (juce::Button* button)
{
    // The command buttons are checked first; any other MappableButton is one of the control
    // section's buttons.
    if (button == &connectButton)
        connectDevice();
    else if (button == &sendDataButton)
        sendData();
    else if (button == &loadFileButton)
        loadFile();
    else if (button == &saveFileButton)
        saveFile();
    else if (button == &firmwareUpgradeButton)
        showFirmwareUpgrader();
    else if (auto* control = dynamic_cast<MappableButton*> (button))
    {
        // Turning every control off first keeps at most one on, which getSelectedButton relies on;
        // no notifications are sent, so these changes do not come back here.
        deselectAllButtons();
        control->setToggleState (true, juce::dontSendNotification);
        control->grabKeyboardFocus();
        fillValueCombos (*control);
    }
}

void ContentComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    // The user can only pick an item, and every item has an id from 1 on.
    const auto id = comboBox->getSelectedId();
    // getSelectedId gives 0 when no item is selected.
    if (id < 1)
        return;

    if (comboBox == &layerBox)
    {
        // Turns the id back into a layer index and redraws for the new layer.
        currentLayer = id - 1;
        refresh();
    }
    else if (comboBox == &deviceStatusBox)
    {
        // Stored as well as written, so every later refresh rewrites the same status into the
        // current set.
        deviceStatus = id - 1;
        for (auto& block : currentSet())
            block[blockDeviceStatusByte] = (std::uint8_t)deviceStatus;
    }
    else if (comboBox == &controlModeBox)
    {
        // The mode is set before refresh, so currentSet and currentBlock already follow the new
        // mode.
        KestromPlus::getInstance()->setMode (controlModeBox.getMode());
        refresh();
    }
    else if (comboBox == &messageTypeBox)
    {
        // In Pro Tools mode the type is never written; the list shows no selection there anyway.
        if (currentMode().isNotProTools())
        {
            // messageTypes is indexed by item index id - 1, the same order in which fillValueCombo
            // added the items.
            currentBlock()[blockButtonTypeByte] = (std::uint8_t)messageTypes[(size_t)(id - 1)];
            refresh();
        }
    }
    else if (comboBox == &channelBox)
    {
        // Channel item ids equal channel numbers, so the id is passed as it is.
        if (auto* selected = getSelectedButton())
            selected->setChannel (id);
    }
    else if (comboBox == &midiMessageBox)
    {
        // MIDI message items have id k + 1 for choice k, so the choice is id - 1.
        if (auto* selected = getSelectedButton())
            selected->setValue (id - 1);
    }
}

//==============================================================================
void ContentComponent::refresh()
{
    const auto mode = currentMode();

    for (auto& block : currentSet())
    {
        // Every refresh writes the mode and status bytes into each block of the current set, not
        // only into the current layer.
        block[blockControlModeByte] = (std::uint8_t)mode.getValue();
        block[blockDeviceStatusByte] = (std::uint8_t)deviceStatus;
    }

    controlSection.refresh();
    // Follows the block's status byte, which now holds deviceStatus.
    deviceStatusBox.setSelectedItemIndex (currentBlock()[blockDeviceStatusByte], juce::dontSendNotification);

    // The lists are refilled only while a control is on; otherwise they keep their last items.
    if (auto* selected = getSelectedButton())
        fillValueCombos (*selected);
}

void ContentComponent::resetCurrentLayer()
{
    restoreFactoryBlock (currentMode());
    refresh();
}

MappableButton* ContentComponent::getSelectedButton() const
{
    // Returns the first control found on, in the section's child order.
    for (auto* child : controlSection.getChildren())
        if (auto* button = dynamic_cast<MappableButton*> (child); button != nullptr && button->getToggleState())
            return button;

    return nullptr;
}

void ContentComponent::deselectAllButtons()
{
    for (auto* child : controlSection.getChildren())
        if (auto* button = dynamic_cast<MappableButton*> (child))
            button->setToggleState (false, juce::dontSendNotification);
}

void ContentComponent::selectButton (MappableButton& button)
{
    button.setToggleState (true, juce::dontSendNotification);
    button.grabKeyboardFocus();
}

void ContentComponent::fillValueCombos (MappableButton& button)
{
    fillValueCombo (messageTypeBox, button);
    fillValueCombo (channelBox, button);
    fillValueCombo (midiMessageBox, button);
}

void ContentComponent::fillValueCombo (MapComboBox& comboBox, MappableButton& button)
{
    const auto mode = currentMode();
    const auto id = button.getId();
    const auto kind = button.getKind();
    const auto type = getControlMessageType (mode, id);
    // Outside Pro Tools mode the lists show the control's values; in it every list is left with no
    // selection by passing index -1.
    const auto shown = mode.isNotProTools();

    // Clears before filling, so calling this again for another button replaces the list rather
    // than appending.
    clearValueItems (comboBox);

    if (&comboBox == &messageTypeBox)
    {
        // Pitch bend, the faders' type in the DAW modes, has no item: such a fader shows no type.
        for (int i = 0; i < numButtonMessageTypes; ++i)
            addValueItem (comboBox, juce::String (i + 1) + ") " + messageTypeDisplayNames[i], i + 1,
                          messageTypes[(size_t)i]);

        // An index of -1 leaves nothing selected; whether the list can be changed depends on the
        // mode and the control.
        comboBox.setSelectedItemIndex (shown ? indexOfMessageType (type) : -1, juce::dontSendNotification);
        comboBox.setEnabled (isMessageTypeEditable (mode, id));
    }
    else if (&comboBox == &channelBox)
    {
        for (int channel = 1; channel <= numChannels; ++channel)
            addValueItem (comboBox, juce::String (channel), channel, channel);

        // Channel n is at index n - 1 because the items were added from channel 1 on.
        comboBox.setSelectedItemIndex (shown ? getControlChannel (mode, id) - 1 : -1, juce::dontSendNotification);
        comboBox.setEnabled (isControlEditable (mode, id));
    }
    else if (&comboBox == &midiMessageBox)
    {
        // The number of choices depends on the mode and the control's kind; each item reads "k)
        // label", has id k + 1 and value k.
        for (int k = 0; k < getNumValueChoices (mode, kind); ++k)
            addValueItem (comboBox,
                          juce::String (k) + ") " + juce::String::fromUTF8 (getValueChoiceLabel (mode, kind, k, type)),
                          k + 1, k);

        // The control number is used directly as the item index, since choice k is at index k.
        comboBox.setSelectedItemIndex (shown ? getControlNumber (id) : -1, juce::dontSendNotification);
        comboBox.setEnabled (isControlEditable (mode, id));
    }

    button.update();
}

//==============================================================================
void ContentComponent::showAbout()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::String ("About ") + JUCE_APPLICATION_NAME_STRING;
    // The dialog owns the About component and deletes it when it closes.
    options.content.setOwned (new AboutComponent());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    // Returns at once; the About window does not block the editor.
    options.launchAsync();
}

void ContentComponent::showFirmwareUpgrader()
{
    // Returns once the upgrader's dialog has closed; its result means nothing here.
    zelvik::runFirmwareUpgrader (mappedProductId, this, true, true);
}

void ContentComponent::connectDevice()
{
    // The chooser outlives the modal run, so its selection can still be read afterwards.
    auto chooser = std::make_unique<DeviceSelectComponent>();

    // Only a positive result takes the chosen device; any other leaves the device name unchanged.
    if (modalchooser::run (*chooser, "Select your device", this) > 0)
        KestromPlus::getInstance()->setDeviceName (chooser->getSelectedDevice());
}

void ContentComponent::sendData()
{
    // The outcome box shows either the error message or "Done!".
    const auto result = KestromPlus::getInstance()->sendMapping();
    showOutcome ("Send Mapping", result.failed() ? result.getErrorMessage() : juce::String ("Done!"));
}

juce::File ContentComponent::askForFile (FileRequest request)
{
    // The lambda calls whatever asker is current when the dialog runs, so a later setFileAsker
    // takes effect.
    return modalfiledialog::run (*this, fileDialogTitle (request), [this, request] { return fileAsker (request); });
}

void ContentComponent::loadFile()
{
    const auto file = askForFile (FileRequest::load);
    // An empty File means the user cancelled, and nothing is loaded.
    if (file == juce::File())
        return;

    const auto result = KestromPlus::getInstance()->loadMapping (file);

    // A loaded mapping can change the mode, so the mode box is set to match without notifying,
    // which keeps comboBoxChanged from calling setMode again.
    controlModeBox.setSelectedItemIndex (currentMode().getValue(), juce::dontSendNotification);
    refresh();

    // Nothing changed on a failure; the user must not think the file was taken.
    if (result.failed())
        showOutcome (loadFileText, result.getErrorMessage());
}

void ContentComponent::saveFile()
{
    const auto chosen = askForFile (FileRequest::save);
    if (chosen == juce::File())
        return;

    // Only a regular file, or a link to one, is replaced; the save refuses anything else without a question.
    const auto file = withMappingExtension (chosen);
    // The question is asked about the name with its extension, the file that is written; a new
    // name is not regular and is saved without asking.
    if (regularfile::isRegular (file) && !userAllowsOverwriting (file, this))
        return;

    // The user must not believe a mapping was saved when it was not.
    if (const auto result = KestromPlus::getInstance()->saveMapping (file); result.failed())
        showOutcome (saveFileText, result.getErrorMessage());
}

void ContentComponent::setFileAsker (FileAsker asker)
{
    // A null asker brings back the native dialogs.
    fileAsker = asker != nullptr ? std::move (asker) : askWithNativeDialog;
}

juce::File ContentComponent::withMappingExtension (const juce::File& chosen)
{
    // A leading dot marks a hidden file, not an extension; a trailing one is an extension not yet typed.
    const auto name = chosen.getFileName();
    const auto dot = name.lastIndexOfChar ('.');
    // Keeps "a.txt" as typed; ".hidden" (dot at 0) and "map." (dot last) fall through.
    if (dot > 0 && dot < name.length() - 1)
        return chosen;

    // "map" and "map." both become "map.routa"; ".hidden" becomes ".hidden.routa".
    return chosen.getSiblingFile (name.trimCharactersAtEnd (".") + mappingFileExtension);
}
