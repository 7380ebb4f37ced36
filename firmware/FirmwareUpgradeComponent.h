// The content of the modal "Firmware Upgrade" dialog: the five wizard steps
// as buttons with their instructions, a status line and a progress bar, and
// everything the steps share (device, ports, firmware, product, the MIDI
// input handler and the step state).
#pragma once

#include "firmware/ProductCatalogue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace zelvik
{

// Steps 0..4: Connect, Erase, Activate, Select Version (or Load File), Upgrade.
inline constexpr int wizardStepCount = 5;

class FirmwareUpgradeComponent : public juce::Component, public juce::Button::Listener
{
public:
    class MidiInputHandler;

    FirmwareUpgradeComponent (int productId, bool onlineMode);

    // Sends every device still in upgrade mode back to its normal firmware.
    ~FirmwareUpgradeComponent() override;

    // The close rule: ignored while a step is busy or the automatic mode is on.
    void userTriedToCloseWindow() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    //==============================================================================
    // Step state, for the step handlers.

    // Records step (0..4) as the last completed one, or none for a negative step.
    void setStep (int step);
    // Enables the completed steps and the next one.
    void updateStepButtons();
    // While busy all five step buttons are disabled; afterwards all five are
    // enabled until the next setStep.
    void setBusy (bool busy);
    // Takes the product for the wizard and completes step 0; always true.
    bool selectProduct (int productId);
    bool hasUpgradeMarker (const juce::String& portName) const;
    // Closes the enclosing dialog, or once the last StepScope has ended.
    void closeDialog();

    // Held by a step handler and by the upgrade run while they may wait in a
    // nested message loop. A close accepted meanwhile is carried out when the
    // last scope ends, so the component is never deleted under a handler.
    class StepScope
    {
    public:
        explicit StepScope (FirmwareUpgradeComponent& component);
        ~StepScope();

        StepScope (const StepScope&) = delete;
        StepScope& operator= (const StepScope&) = delete;

    private:
        FirmwareUpgradeComponent& owner;
    };

    bool isClosePending() const { return closePending; }

    //==============================================================================
    // Status, title and progress.

    void setTitleStatus (const juce::String& status);
    void setStatusText (const juce::String& text);
    // progress := stage / 5 + 0.2 * done / total
    void setProgress (int stage, int done, int total);
    void setFinalStageProgress (int done, int total);

    //==============================================================================
    // The upgrader's own texts, read by its about box.

    juce::String getUpgraderTitle() const { return upgraderTitle; }
    juce::String getUpgraderVersion() const { return upgraderVersion; }
    juce::String getUpgraderExtraText() const { return upgraderExtraText; }
    juce::String getUpgraderYears() const { return upgraderYears; }
    bool setUpgraderTitle (const juce::String& text);
    bool setUpgraderVersion (const juce::String& text);
    bool setUpgraderExtraText (const juce::String& text);
    bool setUpgraderYears (const juce::String& text);
    void setDeviceProduct (ProductId product);

    //==============================================================================
    // Complete operations that nothing calls yet.

    void showWarning (const juce::String& message);
    void leaveUpgradeModeAndClose();
    void abortWithMessage (const juce::String& message);
    void checkPortsBeforeConnect();

    //==============================================================================
    // The step handlers behind the five buttons, and the about box (key F1).

    void onConnect();
    void onErase();
    void onActivate();
    void onLoadFirmware();
    void onUpgrade();
    void showAboutBox();

    //==============================================================================
    // What the wizard holds now.

    int getCurrentStep() const { return currentStep; }
    double getProgress() const { return progress; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    int getProductId() const { return productId; }
    ProductId getDeviceProduct() const { return deviceProduct; }
    bool isOnlineMode() const { return onlineMode; }
    juce::TextButton& getStepButton (int step) { return stepButtons[(size_t)step]; }

    MidiInputHandler* getMidiHandler() const { return midiHandler.get(); }
    // The steps that need the handler create it when it is missing.
    MidiInputHandler& ensureMidiHandler();

    // The fourth step's firmware file and the catalogue entries it fetched.
    const juce::File& getFirmwareFile() const { return firmwareFile; }
    const juce::ValueTree& getFirmwares() const { return firmwares; }

    // How the fourth step asks for a local firmware file, starting at the
    // given one; an empty File means the user cancelled. Unset: the native
    // file chooser. Tests put their own answer here.
    using FirmwareFileAsker = std::function<juce::File (const juce::File& startingFile)>;
    void setFirmwareFileAsker (FirmwareFileAsker asker) { firmwareFileAsker = std::move (asker); }

private:
    // Sets the title of the enclosing dialog (or document) window, if any.
    void setWindowTitle (const juce::String& title);

    // The repeat mode's next Connect step, started from the message loop.
    void startNextCycle();

    juce::String upgraderTitle{ "Zelvik Firmware Upgrader" };
    juce::String upgraderVersion{ "1.43" };
    juce::String upgraderExtraText;
    juce::String upgraderYears{ "2018-2021" };
    bool onlineMode;
    const bool initialOnlineMode;
    juce::TooltipWindow tooltipWindow{ nullptr, 0 };
    int productId;
    const int initialProductId;
    std::array<juce::Label, wizardStepCount> stepTitleLabels;
    std::array<juce::Label, wizardStepCount> stepCaptionLabels;
    std::array<juce::Label, wizardStepCount> stepInstructionLabels;
    std::array<juce::TextButton, wizardStepCount> stepButtons;
    juce::Label noteCaptionLabel;
    juce::Label noteLabel;
    juce::Label statusLabel;
    juce::CriticalSection stepLock;
    int currentStep = -1;
    double progress = 0.0;
    juce::ProgressBar progressBar{ progress };
    juce::String deviceName;
    juce::String upgradePortName;
    juce::File firmwareFile;
    const int requestedProductId;
    int productPortCount = 0;
    juce::ValueTree firmwares;
    std::unique_ptr<MidiInputHandler> midiHandler;
    ProductId deviceProduct;

    // The deferred close.
    int stepDepth = 0;
    bool closePending = false;

    // The fourth step's two ways to a firmware image.
    enum class CatalogueOutcome
    {
        loaded,
        failed,
        cancelled,
        noEntries
    };
    CatalogueOutcome loadFirmwareFromCatalogue();
    bool loadFirmwareFromFile();
    FirmwareFileAsker firmwareFileAsker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpgradeComponent)
};

} // namespace zelvik
