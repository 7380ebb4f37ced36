/*
 * Tests KestromPlus::sendMapping against an in-memory MIDI backend, which ScopedBackend installs
 * for the fixture's lifetime. A successful send puts the four blocks of the mode's set, in layer
 * order, to the first output whose name matches exactly, and opens and closes that port once per
 * send. Each failure returns an error text that names the chosen device, sends nothing, and leaves
 * the image unchanged.
 */
#include "DeviceModelFixture.h"

#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> bytesOf (const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

std::vector<std::uint8_t> bytesOf (const MappingBlock& block) { return { block.begin(), block.end() }; }

} // namespace

class MappingSenderTest : public DeviceModelTest
{
protected:
    void SetUp() override
    {
        DeviceModelTest::SetUp();
        model = std::make_unique<KestromPlus>();

        // Every block of the image different from every other, so the blocks sent show their set and layer.
        seedImageFromFactory();
        // Byte values are set * 64 + layer * 16 + b % 16. For example, set 1, layer 2, byte 6
        // gives 64 + 32 + 6 = 102. The largest is 127, so every value stays a 7-bit SysEx data
        // byte.
        for (size_t set = 0; set < 2; ++set)
            for (size_t layer = 0; layer < 4; ++layer)
                for (size_t b = 6; b < 90; ++b)
                    mappingImage[set][layer][b] = (std::uint8_t) (set * 64 + layer * 16 + b % 16);
    }

    void TearDown() override
    {
        // The model is destroyed before the base fixture's teardown runs.
        model.reset();
        DeviceModelTest::TearDown();
    }

    // Declaration order matters: ports is built before scopedPorts installs it, and the two are
    // destroyed in reverse order.
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedPorts{ ports };
    std::unique_ptr<KestromPlus> model;
};

TEST_F (MappingSenderTest, SendsTheFourBlocksOfTheCurrentModesSetInLayerOrder)
{
    // A non-matching port is added first, so the test shows the port is chosen by name and not by
    // position.
    ports->addOutput ("Midi Through Port-0");
    const auto device = ports->addOutput ("Padlinks MIDI 1");
    model->setDeviceName ("Padlinks MIDI 1");

    for (int mode : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        model->setMode (ControlMode (mode));
        device->clearSent();

        ASSERT_TRUE (model->sendMapping().wasOk());

        const auto sent = device->getSent();
        ASSERT_EQ (sent.size(), 4u);
        // User Define sends set 0, and every other mode sends set 1.
        const size_t set = mode == 0 ? 0 : 1;
        for (size_t layer = 0; layer < 4; ++layer)
        {
            const auto bytes = bytesOf (sent[layer]);
            ASSERT_EQ (bytes.size(), 100u);
            EXPECT_EQ (bytes, bytesOf (mappingImage[set][layer]));
            const std::vector<std::uint8_t> head{ 0xF0, 0x1D, 0x03, 0x00, 0x1A, (std::uint8_t)layer };
            EXPECT_TRUE (std::equal (head.begin(), head.end(), bytes.begin()));
            EXPECT_EQ (bytes.back(), 0xF7);
        }
    }

    // Opened for each send and closed before it returned.
    EXPECT_EQ (device->getOpenCount(), 4);
    EXPECT_EQ (device->getCloseCount(), 4);
}

TEST_F (MappingSenderTest, OfTwoPortsWithTheChosenNameTheFirstIsUsed)
{
    const auto first = ports->addOutput ("Padlinks");
    const auto second = ports->addOutput ("Padlinks");
    model->setDeviceName ("Padlinks");

    ASSERT_TRUE (model->sendMapping().wasOk());

    EXPECT_EQ (first->getSent().size(), 4u);
    EXPECT_TRUE (second->getSent().empty());
    EXPECT_EQ (second->getOpenCount(), 0);
}

TEST_F (MappingSenderTest, FailuresNameTheCauseAndSendNothing)
{
    const auto device = ports->addOutput ("Padlinks MIDI 1");
    const auto stubborn = ports->addOutput ("Stubborn");
    stubborn->setFailOpen (true);

    struct Case
    {
        const char* chosen;
        const char* message;
    };
    // Matching is exact: a different number, different letter case or a bare prefix all count as
    // missing. An empty name has its own message.
    const Case cases[] = {
        { "", "No device selected" },
        { "Padlinks MIDI 2", "Padlinks MIDI 2: device does not exist" },
        { "padlinks midi 1", "padlinks midi 1: device does not exist" },
        { "Padlinks", "Padlinks: device does not exist" },
        { "Stubborn", "Stubborn: could not open device" },
    };

    // Copy of the image, used to prove that failed sends leave it unchanged.
    const auto image = mappingImage;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        model->setDeviceName (c.chosen);
        EXPECT_EQ (model->sendMapping().getErrorMessage(), c.message);
        // A failed send keeps the chosen name.
        EXPECT_EQ (KestromPlusTestAccess::outputDeviceName (*model), c.chosen);
    }

    EXPECT_TRUE (device->getSent().empty());
    EXPECT_EQ (device->getOpenCount(), 0);
    EXPECT_TRUE (stubborn->getSent().empty());
    EXPECT_EQ (mappingImage, image);
}
