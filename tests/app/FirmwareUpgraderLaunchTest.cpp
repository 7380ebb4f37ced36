// The editor's way into the firmware upgrader: the key F and the "Firmware
// Upgrade" button start it for the editor's product, after the warning.
#include "EditorTestSupport.h"

#include "firmware/FirmwareUpgradeComponent.h"
#include "midi/MemoryMidiBackend.h"

using namespace editor;

namespace
{
// Fixture members are built before SetUp makes the editor, so the editor starts with the in-memory
// MIDI ports already in place.
class FirmwareUpgraderLaunchTest : public EditorTest
{
protected:
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    // Declared after the ports it takes, so it is built after them and destroyed before them.
    midi::ScopedBackend scopedBackend{ ports };
};

// Each way a user starts the upgrader; returns once it is over.
const std::vector<std::pair<const char*, std::function<void (ContentComponent&)>>> starts = {
    { "key f", [] (ContentComponent& e) { EXPECT_FALSE (e.keyPressed (juce::KeyPress ('f'))); } },
    { "key F with Shift", [] (ContentComponent& e)
      { EXPECT_FALSE (e.keyPressed (juce::KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F'))); } },
    { "the button", [] (ContentComponent& e) { click (command (e, upgradeButton)); } },
};
} // namespace

TEST_F (FirmwareUpgraderLaunchTest, DecliningTheWarningLeavesTheEditorAsItWas)
{
    auto& e = editor();
    // One copy taken before the loop: every way of declining is checked against the same untouched
    // image.
    const auto before = mappingImage;

    for (auto& [what, start] : starts)
    {
        SCOPED_TRACE (what);
        Box warning;
        // The script's one step runs from its timer while the start below sits in the warning's
        // modal loop.
        ModalScript script ({ [&] (juce::Component& modal)
                              {
                                  auto* alert = dynamic_cast<juce::AlertWindow*> (&modal);
                                  ASSERT_NE (alert, nullptr);
                                  warning.title = alert->getName();
                                  warning.icon = alert->getAlertType();
                                  buttonIn (modal, "Cancel").triggerClick();
                              } });

        start (e);

        // Exactly one step means a modal showed up and was the warning; anything still modal after
        // it is closed by the script, not counted.
        EXPECT_EQ (script.getStepsRun(), 1);
        EXPECT_EQ (warning.title, "Firmware Upgrader about to start");
        EXPECT_EQ (warning.icon, juce::MessageBoxIconType::InfoIcon);
        // The Cancel click is a posted message, so wait until the warning has actually gone.
        EXPECT_TRUE (pumpUntil ([] { return topModal() == nullptr; }));
        EXPECT_EQ (mappingImage, before);
    }
}

TEST_F (FirmwareUpgraderLaunchTest, AcceptingTheWarningOpensTheWizardForTheEditorsProductCentredOnTheEditor)
{
    auto& e = editor();

    for (auto& [what, start] : starts)
    {
        SCOPED_TRACE (what);
        juce::String title;
        int productId = 0;
        bool online = false;
        juce::Point<int> offset;

        // First step accepts the warning; second finds the dialog that follows, reads the wizard
        // inside it and closes it.
        ModalScript script ({ [] (juce::Component& modal) { buttonIn (modal, "OK").triggerClick(); },
                              [&] (juce::Component& modal)
                              {
                                  auto* dialog = dynamic_cast<juce::DialogWindow*> (&modal);
                                  ASSERT_NE (dialog, nullptr);
                                  auto* wizard =
                                      dynamic_cast<zelvik::FirmwareUpgradeComponent*> (dialog->getContentComponent());
                                  ASSERT_NE (wizard, nullptr);
                                  title = dialog->getName();
                                  productId = wizard->getProductId();
                                  online = wizard->isOnlineMode();
                                  // Difference of the two centres; (0, 0) means the dialog sits
                                  // exactly over the editor.
                                  offset = dialog->getScreenBounds().getCentre() - e.getScreenBounds().getCentre();
                                  dialog->closeButtonPressed();
                              } });

        start (e);

        // Two steps run shows the wizard followed the accepted warning.
        EXPECT_EQ (script.getStepsRun(), 2);
        EXPECT_EQ (title, "Firmware Upgrade");
        EXPECT_EQ (productId, 26);
        EXPECT_TRUE (online);
        // Allows rounding of odd sizes, such as an offset of (1, 1).
        EXPECT_LE (std::abs (offset.x) + std::abs (offset.y), 2);
        EXPECT_TRUE (pumpUntil ([] { return topModal() == nullptr; }));
    }
}
