/*
 * Tests the editor's main component through the shared EditorTest fixture. It checks where each
 * child sits and what type it is, the state that construction seeds, the painted background and
 * header images, and the logo's hover bubble and click-to-open About box. Mouse events are built
 * by hand and delivered straight to the component's handlers. Pixels are compared between
 * snapshots taken before and after an event. Modal dialogs are found through topModal and closed
 * again, so that no test leaves one open for the next.
 */
#include "EditorTestSupport.h"

#include "app/AboutComponent.h"

using namespace editor;

namespace
{

using ContentComponentTest = EditorTest;

// Builds a single click on the main mouse source with default pressure, orientation, rotation and
// tilt. Target is both the event component and the originator, and the mouse-down position and
// time equal the event's, so handlers can be called directly without real input.
juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false);
}

// Renders the whole component with its children at scale 1, so snapshot pixel coordinates equal
// component coordinates.
juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Gives the top modal only when it is a DialogWindow with the About box's title; with no modal, or
// any other modal, the result is nullptr.
juce::DialogWindow* openAboutBox()
{
    auto* dialog = dynamic_cast<juce::DialogWindow*> (topModal());
    return dialog != nullptr && dialog->getName() == "About Padlinks Routa" ? dialog : nullptr;
}

// Dismisses modals from the top down. Each exit must take effect within the limit passed to
// pumpUntil, and the loop stops rather than spinning when a modal stays on top.
void closeModals()
{
    while (auto* modal = topModal())
    {
        modal->exitModalState (0);
        if (!pumpUntil ([modal] { return topModal() != modal; }, 1000))
            break;
    }
}

} // namespace

TEST_F (ContentComponentTest, ChildrenStackInOrderAtTheirRectangles)
{
    auto& e = editor();
    EXPECT_EQ (e.getBounds().getWidth(), 989);
    EXPECT_EQ (e.getBounds().getHeight(), 488);
    // The table below names each child once, so a child added or removed elsewhere fails here
    // before any lookup runs.
    ASSERT_EQ (e.getNumChildComponents(), (int)numChildren);

    struct Case
    {
        Child child;
        juce::Rectangle<int> bounds;
        const char* text; // caption or button text; nullptr for the lists
    };
    // The control section fills the editor below a 40-pixel header. Each caption sits 20 pixels
    // above its list (383 against 403), and the buttons share the row at y 455. A null text marks
    // the lists and the section.
    const Case cases[] = {
        { controlsChild, { 0, 40, 989, 488 }, nullptr },
        { layerList, { 81, 206, 115, 22 }, nullptr },
        { statusCaption, { 61, 383, 115, 22 }, "Device Status" },
        { statusList, { 61, 403, 115, 22 }, nullptr },
        { modeCaption, { 188, 383, 231, 22 }, "Control Mode" },
        { modeList, { 188, 403, 231, 22 }, nullptr },
        { typeCaption, { 431, 383, 115, 22 }, "Message Type" },
        { typeList, { 431, 403, 115, 22 }, nullptr },
        { channelCaption, { 558, 383, 115, 22 }, "Channel" },
        { channelList, { 558, 403, 115, 22 }, nullptr },
        { messageCaption, { 685, 383, 231, 22 }, "MIDI Message" },
        { messageList, { 685, 403, 231, 22 }, nullptr },
        { saveButton, { 806, 455, 94, 23 }, "Save File" },
        { loadButton, { 700, 455, 94, 23 }, "Load File" },
        { sendButton, { 594, 455, 94, 23 }, "Send Data" },
        { upgradeButton, { 65, 455, 94, 23 }, "Firmware Upgrade" },
        { connectButton, { 488, 455, 94, 23 }, "Connect" },
    };

    for (auto& c : cases)
    {
        // The rows carry no name, so failures are tagged with the Child enumerator's number.
        SCOPED_TRACE ((int)c.child);
        auto& component = child (e, c.child);
        EXPECT_EQ (component.getBounds(), c.bounds);
        EXPECT_TRUE (component.isVisible());

        // Each child is checked by its dynamic type: labels for text, colour and centring, buttons
        // for being CommandButtons, combo boxes for their class and focus, and anything else must
        // be the ControlSection.
        if (auto* caption = dynamic_cast<juce::Label*> (&component))
        {
            EXPECT_EQ (caption->getText(), c.text);
            EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xff000000));
            EXPECT_EQ (caption->getJustificationType(), juce::Justification (juce::Justification::centred));
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&component))
        {
            EXPECT_NE (dynamic_cast<CommandButton*> (button), nullptr);
            EXPECT_EQ (button->getButtonText(), c.text);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        {
            // ASSERT ends the whole test at once if a row gives a list a text.
            ASSERT_EQ (c.text, nullptr);
            const bool isModeList = dynamic_cast<CtModeComboBox*> (box) != nullptr;
            EXPECT_EQ (isModeList, c.child == modeList);
            // Every list other than the mode list must be a MapComboBox.
            EXPECT_EQ (isModeList || dynamic_cast<MapComboBox*> (box) != nullptr, true);
            EXPECT_EQ (box->getWantsKeyboardFocus(), isModeList) << "only the mode list takes the focus";
        }
        else
        {
            EXPECT_NE (dynamic_cast<ControlSection*> (&component), nullptr);
        }
    }

    // The header images are not children, so their rectangles come from the editor's own getters.
    EXPECT_EQ (e.getLogoBounds(), juce::Rectangle<int> (34, 14, 78, 25));
    EXPECT_EQ (e.getProductImageBounds(), juce::Rectangle<int> (405, 13, 179, 27));

    EXPECT_EQ (itemsOf (list (e, layerList)), juce::StringArray ({ "Layer1", "Layer2", "Layer3", "Layer4" }));
    EXPECT_EQ (itemsOf (list (e, statusList)), juce::StringArray ({ "Master", "Slave" }));
    // Item IDs in the layer and status lists run 1, 2, 3… in item order.
    for (auto c : { layerList, statusList })
        for (int i = 0; i < list (e, c).getNumItems(); ++i)
            EXPECT_EQ (list (e, c).getItemId (i), i + 1);

    // The product image is centred on the fixed width, and the section follows it, whatever the editor's size.
    e.setSize (1200, 600);
    EXPECT_EQ (e.getProductImageBounds(), juce::Rectangle<int> (405, 13, 179, 27));
    EXPECT_EQ (child (e, controlsChild).getBounds(), juce::Rectangle<int> (0, 40, 1200, 600));
}

// Each case sets the shared layer and status before building a fresh editor, so the lists must
// show the state the editor finds rather than their first items.
TEST_F (ContentComponentTest, ConstructionSeedsBothSetsAndShowsLayerStatusAndNoSelection)
{
    struct Case
    {
        int layerBefore, statusBefore;
        const char *layerText, *statusText;
    };
    const Case cases[] = {
        { 0, 0, "Layer1", "Master" },
        { 2, 1, "Layer3", "Slave" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.layerText);
        // The old editor is destroyed first, so that construction runs again against the state set
        // below.
        editorPtr.reset();
        // Every block is filled with 0x55 first. Any block that construction failed to seed would
        // then differ from the factory default.
        for (auto& set : mappingImage)
            for (auto& block : set)
                block.fill (0x55);
        currentLayer = c.layerBefore;
        deviceStatus = c.statusBefore;

        makeEditor();
        auto& e = editor();

        for (size_t set = 0; set < 2; ++set)
            for (size_t layerIndex = 0; layerIndex < 4; ++layerIndex)
            {
                SCOPED_TRACE (juce::String ((int)set) + "/" + juce::String ((int)layerIndex));
                auto expected = factoryDefaultBlocks[layerIndex];
                // Set 0 differs from the factory block only in its control-mode byte, which ends
                // up as 0.
                if (set == 0)
                    expected[blockControlModeByte] = 0;
                // The refresh at the end of construction writes the device status into the current ("cubase") set.
                if (set == 1)
                    expected[blockDeviceStatusByte] = (std::uint8_t)c.statusBefore;
                EXPECT_EQ (mappingImage[set][layerIndex], expected);
            }

        EXPECT_EQ (list (e, layerList).getText(), c.layerText);
        EXPECT_EQ (list (e, statusList).getText(), c.statusText);
        EXPECT_EQ (list (e, modeList).getText(), "Cubase/Logic (MCP)");
        // With no control selected, the type, channel and message lists hold no items.
        for (auto empty : { typeList, channelList, messageList })
            EXPECT_EQ (list (e, empty).getNumItems(), 0);
        EXPECT_EQ (e.getSelectedButton(), nullptr);
        for (int id = 1; id <= numControls; ++id)
            EXPECT_FALSE (control (e, id).getToggleState());
    }
}

// Probes one pixel in each painted area of a snapshot, using nearColour rather than exact
// equality.
TEST_F (ContentComponentTest, PaintsTheBackgroundPanelsLinesAndDisc)
{
    const auto image = snapshotOf (editor());

    struct Case
    {
        int x, y;
        juce::uint32 colour;
        const char* what;
    };
    // Lines at x 314 and x 914 have the separator colour, while x 351 between them has the panel
    // colour. The disc centre at (141, 308) differs from the point 40 pixels above it, which is
    // plain panel.
    const Case cases[] = {
        { 5, 5, 0xffeeeeee, "background in the header" },
        { 540, 440, 0xffeeeeee, "background left of the value panel" },
        { 240, 180, 0xffc8c8c8, "control panel" },
        { 950, 300, 0xffc8c8c8, "control panel near its right edge" },
        { 680, 440, 0xffd8d8d8, "value panel below the lists" },
        { 314, 250, 0xff808080, "first separator line" },
        { 914, 210, 0xff808080, "ninth separator line" },
        { 351, 250, 0xffc8c8c8, "between two lines" },
        { 141, 308, 0xffa0a0a0, "disc centre" },
        { 141, 268, 0xffc8c8c8, "just above the disc" },
    };
    for (auto& c : cases)
        EXPECT_TRUE (nearColour (image.getPixelAt (c.x, c.y), juce::Colour (c.colour))) << c.what;

    // The header images are drawn where their bounds say.
    for (auto bounds : { editor().getLogoBounds(), editor().getProductImageBounds() })
    {
        int drawn = 0;
        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
            for (int x = bounds.getX(); x < bounds.getRight(); ++x)
                if (!nearColour (image.getPixelAt (x, y), juce::Colour (0xffeeeeee)))
                    ++drawn;
        EXPECT_GT (drawn, bounds.getWidth() * bounds.getHeight() / 10) << bounds.toString();
    }
}

// Hovering the logo paints a bubble beside the pointer, the bubble moves with the pointer, and it
// goes away off the logo or when the mouse leaves.
TEST_F (ContentComponentTest, TheLogoShowsTheAboutBubbleAtThePointerWhileHovered)
{
    auto& e = editor();
    const auto plain = snapshotOf (e);

    // The bubble's rows: 10 above to 10 below the pointer, from the pointer's x on.
    const auto bubbleShownAt = [&] (juce::Point<int> pointer)
    {
        const auto image = snapshotOf (e);
        // Samples 3 pixels right of and 8 above the pointer, inside the bubble's rows. The pixel
        // must be light (red and green at least 0xdc) and must differ from the unhovered snapshot,
        // so a light background alone does not count.
        const auto inside = image.getPixelAt (pointer.x + 3, pointer.y - 8);
        return inside.getRed() >= 0xdc && inside.getGreen() >= 0xdc &&
               inside != plain.getPixelAt (pointer.x + 3, pointer.y - 8);
    };
    const auto unchangedAround = [&] (juce::Point<int> pointer)
    {
        const auto image = snapshotOf (e);
        // Points left of the pointer, 12 rows above it (outside the 10-row band) and 60 pixels to
        // its right must match the plain snapshot. This bounds how far the bubble reaches.
        for (auto p : { pointer.translated (-3, -8), pointer.translated (3, -12), pointer.translated (60, 0) })
            if (image.getPixelAt (p.x, p.y) != plain.getPixelAt (p.x, p.y))
                return false;
        return true;
    };

    e.mouseMove (mouseAt (e, { 60.0f, 26.0f }));
    EXPECT_TRUE (bubbleShownAt ({ 60, 26 }));
    EXPECT_TRUE (unchangedAround ({ 60, 26 }));

    e.mouseMove (mouseAt (e, { 40.0f, 30.0f }));
    EXPECT_TRUE (bubbleShownAt ({ 40, 30 })) << "it follows the pointer";

    // The logo spans x 34 to 111 (34 + 78 − 1) and y 14 to 38 (14 + 25 − 1). So x 112 is just
    // outside, and (111, 38) is its last pixel.
    e.mouseMove (mouseAt (e, { 112.0f, 30.0f }));
    EXPECT_FALSE (bubbleShownAt ({ 112, 30 })) << "just right of the logo";

    e.mouseMove (mouseAt (e, { 111.0f, 38.0f }));
    EXPECT_TRUE (bubbleShownAt ({ 111, 38 })) << "the logo's last pixel";

    // Leaving the component hides the bubble even though the last hover point was on the logo.
    e.mouseExit (mouseAt (e, { 111.0f, 45.0f }));
    EXPECT_FALSE (bubbleShownAt ({ 111, 38 }));
}

TEST_F (ContentComponentTest, AClickOnTheLogoOpensTheAboutBoxAndOneBesideItDoesNothing)
{
    auto& e = editor();
    const auto plain = snapshotOf (e);

    // Points left of the logo (x 20), just past its right edge (x 112) and over the product image
    // (x 450) open no modal.
    for (auto beside :
         { juce::Point<float> (20.0f, 20.0f), juce::Point<float> (112.0f, 20.0f), juce::Point<float> (450.0f, 20.0f) })
    {
        e.mouseDown (mouseAt (e, beside));
        pump();
        EXPECT_EQ (topModal(), nullptr) << beside.toString();
    }

    // A move comes before the press, as it would with a real pointer, and the press on the logo
    // opens the About box.
    e.mouseMove (mouseAt (e, { 50.0f, 25.0f }));
    e.mouseDown (mouseAt (e, { 50.0f, 25.0f }));
    auto* about = openAboutBox();
    ASSERT_NE (about, nullptr);
    EXPECT_NE (dynamic_cast<AboutComponent*> (about->getContentComponent()), nullptr);
    EXPECT_FALSE (about->isUsingNativeTitleBar());
    EXPECT_FALSE (about->isResizable());

    // Pixel (53, 17) is in the bubble's band for the pointer at (50, 25), 3 to the right and 8 up,
    // so it would differ if the bubble were still drawn.
    EXPECT_EQ (snapshotOf (e).getPixelAt (53, 17), plain.getPixelAt (53, 17)) << "the bubble is gone";

    // Escape closes it.
    static_cast<juce::Component*> (about)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([] { return topModal() == nullptr; }));
    // Closes anything still open, so later tests start with no modal.
    closeModals();
}
