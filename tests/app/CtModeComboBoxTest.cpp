/*
 * Tests CtModeComboBox, the list of the four control modes, using the shared editor state. It must
 * show the mode set before it was built without notifying any listener, map each item index to the
 * ControlMode of the same number, and give cubase when nothing is selected.
 */
#include "app/CtModeComboBox.h"

#include "EditorState.h"

namespace
{

using CtModeComboBoxTest = EditorStateTest;

// Counts change notifications, so a test can show that none were sent.
struct CountingListener : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override { ++calls; }
    int calls = 0;
};

const char* const modeItems[] = { "User Define", "Cubase/Logic (MCP)", "Live/Samplitude (MCP)", "Pro Tools (HUI)" };

} // namespace

TEST_F (CtModeComboBoxTest, ListsTheFourModesAndShowsTheCurrentOneWithoutNotifying)
{
    for (int mode = 0; mode < ControlMode::numModes; ++mode)
    {
        SCOPED_TRACE (mode);
        setMode (mode);
        CtModeComboBox box;
        CountingListener listener;
        box.addListener (&listener);
        // Runs the message loop for 20 ms, so any asynchronous change notification from
        // construction reaches the listener before the count is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        box.removeListener (&listener);

        EXPECT_EQ (listener.calls, 0);
        EXPECT_TRUE (box.getName().isEmpty());
        ASSERT_EQ (box.getNumItems(), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (box.getItemText (i), modeItems[i]);
            // Item IDs are index + 1, and item index i stands for ControlMode i.
            EXPECT_EQ (box.getItemId (i), i + 1);
        }
        EXPECT_EQ (box.getText(), modeItems[mode]);
        EXPECT_EQ (box.getMode(), ControlMode (mode));
    }
}

TEST_F (CtModeComboBoxTest, GetModeFollowsTheUsersChoice)
{
    CtModeComboBox box;
    for (int index = 0; index < 4; ++index)
    {
        box.setSelectedItemIndex (index, juce::sendNotificationSync);
        EXPECT_EQ (box.getMode(), ControlMode (index)) << index;
    }
}

TEST_F (CtModeComboBoxTest, WithNothingSelectedGetModeIsCubase)
{
    setMode (ControlMode::proTools);
    CtModeComboBox box;
    // Id 0 clears the selection, which leaves index −1.
    box.setSelectedId (0, juce::dontSendNotification);
    ASSERT_EQ (box.getSelectedItemIndex(), -1);
    EXPECT_EQ (box.getMode(), ControlMode (ControlMode::cubase));
}
