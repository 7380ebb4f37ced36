/*
 * Lays out and drives the five-step upgrade wizard. Each step button runs its handler under a
 * StepScope. The handlers report back through setStep, setBusy and the status and progress
 * setters, and the window title follows the mode keys and the product. currentStep decides which
 * buttons are enabled, and progress is the value the progress bar reads. A close requested while
 * any StepScope is alive is only recorded, and it runs when the last scope ends. Destruction
 * always sends devices back out of upgrade mode.
 */
#include "firmware/FirmwareUpgradeComponent.h"

#include "firmware/MidiDeviceLists.h"
#include "firmware/MidiInputHandler.h"
#include "firmware/UpgradeDialogWindow.h"
#include "firmware/UpgradeWireFormat.h"
#include "firmware/UpgraderOptions.h"
#include "firmware/WizardTexts.h"

namespace zelvik
{

namespace
{
const juce::Colour labelTextColour{ 0xff000000 };
const juce::Colour progressBarColour{ 0xff87ceeb };

constexpr int componentWidth = 514, componentHeight = 464;

// Layout: five step columns, then six rows of a caption and a text.
constexpr int columnWidth = 90, columnGap = 6;
// At the default width of 514 the columns start at x0 = 257 - 5 * 96 / 2 = 17, and each text sits
// at x 93 with a width of 407.
constexpr int rowHeight = 20, textHeight = 50, captionWidth = 70, captionGap = 6;

// portCensus weighs upgrade-mode ports by this, so one number carries both counts.
constexpr int censusWeight = 16;

constexpr const char* upgradePortsPresentText = "There should be no device of \"firmware upgrade\"!";
constexpr const char* noTargetDeviceText = "There is no target device!";
} // namespace

// Only the online mode gets a valid "firmwares" tree to fill; offline the tree stays invalid. The
// initial mode and product are kept beside the ones the keys and steps change.
FirmwareUpgradeComponent::FirmwareUpgradeComponent (int product, bool online)
    : onlineMode (online),
      initialOnlineMode (online),
      productId (product),
      initialProductId (product),
      requestedProductId (product),
      firmwares (online ? juce::ValueTree ("firmwares") : juce::ValueTree()),
      deviceProduct (product)
{
    resetOptionsForOpening();

    statusLabel.setText (initialStatusText, juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);

    progressBar.setPercentageDisplay (true);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, progressBarColour);
    addAndMakeVisible (progressBar);

    for (int k = 0; k < wizardStepCount; ++k)
    {
        auto& title = stepTitleLabels[(size_t)k];
        title.setText (stepTitleText (k), juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (title);

        auto& caption = stepCaptionLabels[(size_t)k];
        caption.setText (stepCaptionText (k), juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::topLeft);
        addAndMakeVisible (caption);

        auto& instruction = stepInstructionLabels[(size_t)k];
        // The instruction texts and button names follow the mode at construction; the M key later
        // changes only the title.
        instruction.setText (stepInstruction (k, onlineMode), juce::dontSendNotification);
        instruction.setJustificationType (juce::Justification::topLeft);
        instruction.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (instruction);
    }

    noteCaptionLabel.setText (noteCaptionText, juce::dontSendNotification);
    noteCaptionLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (noteCaptionLabel);

    noteLabel.setText (noteText, juce::dontSendNotification);
    noteLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (noteLabel);

    for (int k = 0; k < wizardStepCount; ++k)
    {
        auto& button = stepButtons[(size_t)k];
        addAndMakeVisible (button);
        button.setButtonText (stepName (k, onlineMode));
        button.addListener (this);
    }

    // This runs after every label has been added, so the status, step and note labels all get the
    // same text colour.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setColour (juce::Label::textColourId, labelTextColour);

    // currentStep is still -1 here, so only Connect starts enabled.
    updateStepButtons();
    setSize (componentWidth, componentHeight);

    // The dialog's keys come here.
    setWantsKeyboardFocus (true);
}

FirmwareUpgradeComponent::~FirmwareUpgradeComponent()
{
    // Whatever happened in the dialog, no device is left in upgrade mode.
    broadcastLeaveUpgradeMode();
}

//==============================================================================
void FirmwareUpgradeComponent::userTriedToCloseWindow()
{
    // The automatic mode and a busy step both swallow the close; otherwise closeDialog may still
    // defer it while a StepScope is alive.
    if (autoMode || stepBusy)
        return;

    closeDialog();
}

void FirmwareUpgradeComponent::paint (juce::Graphics&) {}

bool FirmwareUpgradeComponent::keyPressed (const juce::KeyPress& key)
{
    // F1's about box runs a modal loop: a close accepted meanwhile must wait.
    StepScope scope (*this);

    // On Linux a letter arrives as typed; the keys ignore letter case.
    int code = key.getKeyCode();
    // 'o' (111) plus ('A' - 'a', which is -32) gives 'O' (79), so both cases reach the same
    // branch.
    if (code >= 'a' && code <= 'z')
        code += 'A' - 'a';

    if (code == 'O')
    {
        acceptAnyProduct = !acceptAnyProduct;
    }
    else if (code == juce::KeyPress::escapeKey)
    {
        // Escape requests an abort and ends the repeat mode; S in turn clears any abort request
        // when it toggles the repeat mode.
        abortRequested = true;
        repeatMode = false;
    }
    else if (code == 'A')
    {
        autoMode = !autoMode;
    }
    else if (code == 'M')
    {
        onlineMode = !onlineMode;
        setWindowTitle (onlineModeKeyTitle (onlineMode));
    }
    else if (code == 'S')
    {
        repeatMode = !repeatMode;
        abortRequested = false;
    }
    else if (code == 'T')
    {
        testMode = !testMode;
        setWindowTitle (testModeKeyTitle());
    }
    else if (code == juce::KeyPress::F1Key)
    {
        showAboutBox();
    }

    // The keys stay unused for the dialog, which does nothing with them.
    return juce::Component::keyPressed (key);
}

void FirmwareUpgradeComponent::resized()
{
    const int width = getWidth();

    statusLabel.setBounds (0, 10, width, 20);
    progressBar.setBounds (40, 36, width - 80, 24);

    // With width 514 this gives x0 = 17. The titles sit at y 66, just under the bar's bottom at
    // 60, and the buttons sit at y 92.
    const int x0 = width / 2 - wizardStepCount * (columnWidth + columnGap) / 2;
    const int titleY = progressBar.getBottom() + 6;

    for (int k = 0; k < wizardStepCount; ++k)
    {
        const int x = x0 + k * (columnWidth + columnGap);
        stepTitleLabels[(size_t)k].setBounds (x, titleY, columnWidth, rowHeight);
        stepButtons[(size_t)k].setBounds (x, titleY + rowHeight + 6, columnWidth, rowHeight);
    }

    // Step 1's row, the note, then steps 2 to 5.
    const std::pair<juce::Label*, juce::Label*> rows[] = {
        { &stepCaptionLabels[0], &stepInstructionLabels[0] }, { &noteCaptionLabel, &noteLabel },
        { &stepCaptionLabels[1], &stepInstructionLabels[1] }, { &stepCaptionLabels[2], &stepInstructionLabels[2] },
        { &stepCaptionLabels[3], &stepInstructionLabels[3] }, { &stepCaptionLabels[4], &stepInstructionLabels[4] },
    };

    // The rows start at 130 and each one takes 56 pixels (a 50-pixel text and a 6-pixel gap), so
    // the sixth text ends at 460, inside the height of 464.
    int y = stepButtons[0].getBottom() + 18;
    for (auto& [caption, text] : rows)
    {
        caption->setBounds (x0, y, captionWidth, rowHeight);
        text->setBounds (x0 + captionWidth + captionGap, y, width - (x0 + captionWidth) - 20, textHeight);
        y = text->getBottom() + 6;
    }
}

void FirmwareUpgradeComponent::buttonClicked (juce::Button* button)
{
    // The handlers wait in nested message loops.
    StepScope scope (*this);

    // Each button maps to one handler by its index; the scope keeps a close requested during the
    // handler from deleting the component under it.
    if (button == &stepButtons[0])
        onConnect();
    else if (button == &stepButtons[1])
        onErase();
    else if (button == &stepButtons[2])
        onActivate();
    else if (button == &stepButtons[3])
        onLoadFirmware();
    else if (button == &stepButtons[4])
        onUpgrade();
}

//==============================================================================
void FirmwareUpgradeComponent::setStep (int step)
{
    if (step < 0)
    {
        // A negative step clears both values without taking the lock, leaving only Connect
        // enabled.
        currentStep = -1;
        progress = 0.0;
        updateStepButtons();
        return;
    }

    const juce::ScopedLock lock (stepLock);
    // Step 0 gives 0.2 and step 4 gives 1.0; in the automatic mode, reaching step 4 counts one
    // finished cycle.
    progress = (step + 1) / (double)wizardStepCount;
    currentStep = step;
    updateStepButtons();

    if (autoMode && step == 4)
        ++cycleCount;
}

void FirmwareUpgradeComponent::updateStepButtons()
{
    // Step -1 enables 1 button, step 0 enables 2, step 3 enables all 5, and step 4 asks for 6,
    // which also leaves all 5 enabled.
    int enabledCount = 0;
    if (currentStep < 0)
        enabledCount = 1;
    else if (currentStep < wizardStepCount)
        enabledCount = currentStep + 2;

    for (int k = 0; k < wizardStepCount; ++k)
        stepButtons[(size_t)k].setEnabled (k < enabledCount);
}

void FirmwareUpgradeComponent::setBusy (bool busy)
{
    stepBusy = busy;

    for (auto& button : stepButtons)
        button.setEnabled (!busy);
}

bool FirmwareUpgradeComponent::selectProduct (int product)
{
    // The product goes to both the wizard and the device record before step 0 is marked complete.
    // The automatic mode, unless the test mode is on, goes straight on to Erase.
    productId = product;
    deviceProduct = product;
    setWindowTitle (productTitle (product));
    setStep (0);

    if (!testMode && autoMode)
        onErase();

    return true;
}

bool FirmwareUpgradeComponent::hasUpgradeMarker (const juce::String& portName) const
{
    return portName.containsIgnoreCase (upgradePortMarker);
}

void FirmwareUpgradeComponent::closeDialog()
{
    // Inside any StepScope the close is only recorded. The last scope's destructor calls back here
    // with stepDepth at 0, and this clears the flag.
    if (stepDepth > 0)
    {
        closePending = true;
        return;
    }

    closePending = false;

    // The wizard's own dialog class is closed directly; any other dialog is closed through its
    // close-button handling.
    if (auto* ownDialog = findParentComponentOfClass<UpgradeDialogWindow>())
        ownDialog->closeNow();
    else if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->closeButtonPressed();
}

FirmwareUpgradeComponent::StepScope::StepScope (FirmwareUpgradeComponent& component) : owner (component)
{
    ++owner.stepDepth;
}

FirmwareUpgradeComponent::StepScope::~StepScope()
{
    // Only the outermost scope's end carries out a pending close, so nested handlers never close
    // the window halfway.
    if (--owner.stepDepth == 0 && owner.closePending)
        owner.closeDialog();
}

//==============================================================================
void FirmwareUpgradeComponent::setWindowTitle (const juce::String& title)
{
    // A dialog window is looked for before a document window; with neither, the title is dropped.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->setName (title);
    else if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (title);
}

void FirmwareUpgradeComponent::setTitleStatus (const juce::String& status)
{
    setWindowTitle (titleWithStatus (status));
}

void FirmwareUpgradeComponent::setStatusText (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void FirmwareUpgradeComponent::setProgress (int stage, int done, int total)
{
    jassert (total > 0);
    // The arithmetic is in double, so stage 2 with 50 of 100 done gives 0.4 + 0.1 = 0.5 without
    // truncation; total must be above 0.
    progress = stage / 5.0 + 0.2 * done / total;
}

void FirmwareUpgradeComponent::setFinalStageProgress (int done, int total)
{
    jassert (total > 0);
    // Gives the same value as setProgress with stage 4: 0.8 at the start, 1.0 when done equals
    // total.
    progress = 0.8 + 0.2 * done / total;
}

//==============================================================================
bool FirmwareUpgradeComponent::setUpgraderTitle (const juce::String& text)
{
    upgraderTitle = text;
    return true;
}

bool FirmwareUpgradeComponent::setUpgraderVersion (const juce::String& text)
{
    upgraderVersion = text;
    return true;
}

bool FirmwareUpgradeComponent::setUpgraderExtraText (const juce::String& text)
{
    upgraderExtraText = text;
    return true;
}

bool FirmwareUpgradeComponent::setUpgraderYears (const juce::String& text)
{
    upgraderYears = text;
    return true;
}

void FirmwareUpgradeComponent::setDeviceProduct (ProductId product)
{
    if (product != deviceProduct)
        deviceProduct = product;
}

//==============================================================================
void FirmwareUpgradeComponent::showWarning (const juce::String& message)
{
    // JUCE's showMessageBox waits in a modal loop until the user dismisses it, so callers resume
    // only afterwards.
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, firmwareUpgradeTitle, message);
}

void FirmwareUpgradeComponent::leaveUpgradeModeAndClose()
{
    leaveUpgradeMode();
    closeDialog();
}

void FirmwareUpgradeComponent::abortWithMessage (const juce::String& message)
{
    showWarning (message);
    // The warning is shown first; the close that follows is deferred if a StepScope is still
    // alive.
    leaveUpgradeModeAndClose();
}

void FirmwareUpgradeComponent::checkPortsBeforeConnect()
{
    deviceName = {};
    // The step is reset before counting, so after an abort only Connect stays enabled.
    setStep (-1);

    const int census = portCensus (productId, censusWeight);

    // The count divides into both numbers: for example 35 / 16 = 2 means upgrade-mode ports are
    // present, while 3 gives 0 of those and 3 product ports, which are kept.
    if (census / censusWeight >= 1)
        abortWithMessage (upgradePortsPresentText);
    else if (census % censusWeight < 1)
        abortWithMessage (noTargetDeviceText);
    else
        productPortCount = census % censusWeight;
}

FirmwareUpgradeComponent::MidiInputHandler& FirmwareUpgradeComponent::ensureMidiHandler()
{
    // The handler is created lazily on the first request, then kept and owned by this component
    // for the rest of its life.
    if (midiHandler == nullptr)
        midiHandler = std::make_unique<MidiInputHandler> (*this);

    return *midiHandler;
}

} // namespace zelvik
