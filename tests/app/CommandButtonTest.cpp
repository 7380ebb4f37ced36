/*
 * Checks that a CommandButton is built with an empty name and empty text, and then shows whatever
 * text it is given.
 */
#include "app/CommandButton.h"

#include <gtest/gtest.h>

TEST (CommandButton, StartsWithoutNameOrTextUntilTheEditorGivesItOne)
{
    CommandButton button;
    EXPECT_TRUE (button.getName().isEmpty());
    EXPECT_TRUE (button.getButtonText().isEmpty());

    button.setButtonText ("Send Data");
    EXPECT_EQ (button.getButtonText(), "Send Data");
}
