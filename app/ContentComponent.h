// The mapping editor, the one component of the main window: the device's controls, the layer and mode selectors,
// the value lists of the selected control and the command buttons. It keeps the mapping image and the device model's
// current mapping in step with what the user chooses.
#pragma once

#include "app/CommandButton.h"
#include "app/ControlSection.h"
#include "app/CtModeComboBox.h"
#include "app/MapComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ContentComponent : public juce::Component, public juce::Button::Listener, public juce::ComboBox::Listener
{
public:
    ContentComponent();
    ~ContentComponent() override;

    // Where the header images are drawn: the logo at half size, the product image centred at its own size.
    juce::Rectangle<int> getLogoBounds() const;
    juce::Rectangle<int> getProductImageBounds() const;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // F, R and F1 act; every key then travels on to the main window.
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    // Writes the mode and device status into the current set, then redraws the controls and refills the lists.
    void refresh();

    // Puts the current layer of the current set back to the factory block, keeping device status and mode.
    void resetCurrentLayer();

    // The control button that is on, or nullptr.
    MappableButton* getSelectedButton() const;
    void deselectAllButtons();
    void selectButton (MappableButton& button);

    // Message type, channel and MIDI message of the button's control, selected and enabled as the mode allows.
    void fillValueCombos (MappableButton& button);
    void fillValueCombo (MapComboBox& comboBox, MappableButton& button);

    void showAbout();
    void showFirmwareUpgrader();

    // How "Load File" and "Save File" ask for the file: the native dialogs, unless a test puts its own in place. An
    // empty File means the user cancelled. Either way the dialog is modal for the editor's window.
    enum class FileRequest
    {
        load,
        save
    };
    using FileAsker = std::function<juce::File (FileRequest)>;
    void setFileAsker (FileAsker asker);

    // The file "Save File" writes for the name the user chose: a name without an extension gets ".routa", as the
    // "Load File" dialog shows only such files; a name with any extension is kept as typed.
    static juce::File withMappingExtension (const juce::File& chosen);

private:
    void layoutSelectors();
    void layoutButtons();
    void drawHeaderImages (juce::Graphics& g);

    juce::File askForFile (FileRequest request);

    void connectDevice();
    void sendData();
    void loadFile();
    void saveFile();

    juce::Point<float> lastMousePosition;
    juce::Image logoImage;
    juce::Image productImage;

    juce::Label deviceStatusCaption;
    juce::Label controlModeCaption;
    juce::Label messageTypeCaption;
    juce::Label channelCaption;
    juce::Label midiMessageCaption;

    CtModeComboBox controlModeBox;
    MapComboBox messageTypeBox;
    MapComboBox channelBox;
    MapComboBox midiMessageBox;
    MapComboBox deviceStatusBox;
    MapComboBox layerBox;

    CommandButton saveFileButton;
    CommandButton loadFileButton;
    CommandButton sendDataButton;
    CommandButton firmwareUpgradeButton;
    CommandButton connectButton;

    ControlSection controlSection;
    bool logoHovered = false;

    FileAsker fileAsker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComponent)
};
