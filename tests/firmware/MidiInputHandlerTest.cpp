#include "firmware/MidiInputHandler.h"

#include "FlashTestSupport.h"
#include "midi/MemoryMidiBackend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

using namespace zelvik;
using Handler = FirmwareUpgradeComponent::MidiInputHandler;
using Acks = Handler::Acknowledgements;

namespace
{
class MidiInputHandler : public ::testing::Test
{
protected:
    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
    FirmwareUpgradeComponent wizard{ 26, true };
    Handler handler{ wizard };
};

Acks onlyConnect() { return { true, false, false, false, false }; }
Acks onlyErase() { return { false, true, false, false, false }; }
Acks onlyBlock() { return { false, false, true, false, false }; }
Acks onlyReset() { return { false, false, false, true, false }; }
Acks onlyDone() { return { false, false, false, false, true }; }
} // namespace

TEST_F (MidiInputHandler, AcknowledgementsArriveOnTheInputThreadAsFlags)
{
    const auto input = ports->addInput ("Zelvik firmware upgrade");
    ports->addOutput ("Zelvik firmware upgrade");
    handler.open ("Zelvik firmware upgrade");
    ASSERT_TRUE (handler.bothOpen());

    struct Case
    {
        juce::MidiMessage message;
        Acks expected;
    };

    const juce::uint8 sysEx[] = { 0xF0, 0x1D, 0x03, 0x00, 0x55, 0x55, 0x7F, 0xF7 };
    const Case cases[] = {
        { juce::MidiMessage (0x9F, 0x05, 0x7F), onlyDone() },    // done, whatever the note
        { juce::MidiMessage (0x9F, 0x7F, 0x7F), onlyDone() },    // done, not connect
        { juce::MidiMessage (0x9F, 0x01, 0x7F), onlyDone() },    // done, not block
        { juce::MidiMessage (0x9F, 0x7F, 0x10), onlyConnect() }, //
        { juce::MidiMessage (0x9F, 0x00, 0x01), onlyErase() },   //
        { juce::MidiMessage (0x9F, 0x00, 0x00), onlyErase() },   // velocity 0 stays a Note On here
        { juce::MidiMessage (0x9F, 0x01, 0x01), onlyBlock() },   //
        { juce::MidiMessage (0x9F, 0x02, 0x01), onlyReset() },   //
        { juce::MidiMessage (0x9F, 0x03, 0x01), Acks{} },        // no such note
        { juce::MidiMessage (0x9F, 0x40, 0x01), Acks{} },        //
        { juce::MidiMessage (0x8F, 0x01, 0x40), Acks{} },        // Note Off
        { juce::MidiMessage (0x8F, 0x7F, 0x7F), Acks{} },        // the sync message
        { juce::MidiMessage (0x90, 0x01, 0x40), Acks{} },        // channel 1
        { juce::MidiMessage (0x9E, 0x7F, 0x7F), Acks{} },        // channel 15, done velocity
        { juce::MidiMessage (0xBF, 0x01, 0x7F), Acks{} },        // controller on channel 16
        { juce::MidiMessage (0xCF, 0x01), Acks{} },              // two-byte message
        { juce::MidiMessage (sysEx, (int)sizeof (sysEx)), Acks{} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.message.getRawData(), c.message.getRawDataSize()).toStdString());
        handler.clearAcks();
        input->deliver (c.message);
        ports->flushDeliveries();
        EXPECT_EQ (handler.getAcknowledgements(), c.expected);
    }

    // Flags gather until cleared.
    handler.clearAcks();
    for (int note : { 0x7F, 0x00, 0x01, 0x02 })
        input->deliver (juce::MidiMessage (0x9F, note, 0x40));
    input->deliver (juce::MidiMessage (0x9F, 0x00, 0x7F));
    ports->flushDeliveries();
    EXPECT_EQ (handler.getAcknowledgements(), Acks ({ true, true, true, true, true }));

    handler.clearAcks();
    EXPECT_EQ (handler.getAcknowledgements(), Acks{});
}

TEST_F (MidiInputHandler, OpensInputIgnoringLetterCaseAndOutputOnlyByExactName)
{
    const auto input = ports->addInput ("Zelvik Firmware Upgrade");
    const auto output = ports->addOutput ("Zelvik Firmware Upgrade");

    handler.open ("zelvik firmware upgrade");
    EXPECT_TRUE (handler.isInputOpen());
    EXPECT_FALSE (handler.isOutputOpen());
    EXPECT_FALSE (handler.bothOpen());

    // The input is started: what the device sends arrives.
    input->deliver (juce::MidiMessage (0x9F, 0x7F, 0x01));
    ports->flushDeliveries();
    EXPECT_TRUE (handler.getAcknowledgements().connect);

    handler.open ("Zelvik Firmware Upgrade");
    EXPECT_TRUE (handler.bothOpen());
    EXPECT_EQ (input->getOpenCount(), 2);
    EXPECT_EQ (input->getCloseCount(), 1); // the first open closed the earlier input

    handler.close();
    EXPECT_FALSE (handler.isInputOpen());
    EXPECT_FALSE (handler.isOutputOpen());
    EXPECT_FALSE (input->isOpen());
    EXPECT_FALSE (output->isOpen());

    handler.open ("Padlinks");
    EXPECT_FALSE (handler.isInputOpen());
    EXPECT_FALSE (handler.isOutputOpen());
}

TEST_F (MidiInputHandler, CloseKeepsAnOutputWhoseInputFailedToOpenUntilTheNextOpen)
{
    const auto input = ports->addInput ("Zelvik firmware upgrade");
    const auto output = ports->addOutput ("Zelvik firmware upgrade");
    input->setFailOpen (true);

    handler.open ("Zelvik firmware upgrade");
    EXPECT_FALSE (handler.isInputOpen());
    EXPECT_TRUE (handler.isOutputOpen());

    handler.close();
    EXPECT_TRUE (handler.isOutputOpen());
    EXPECT_TRUE (output->isOpen());

    // The next open replaces it.
    input->setFailOpen (false);
    handler.open ("Zelvik firmware upgrade");
    EXPECT_TRUE (handler.bothOpen());
    EXPECT_EQ (output->getOpenCount(), 2);
    EXPECT_EQ (output->getCloseCount(), 1);
}

TEST_F (MidiInputHandler, LoadsAFileWholeWithAZeroByteAfterIt)
{
    const auto image = test::makeImage (1025);
    test::ImageFile file (image);

    handler.loadFirmwareFile (file.get());
    ASSERT_EQ (handler.getFirmwareSize(), 1025u);
    EXPECT_EQ (test::Bytes (handler.getFirmwareData(), handler.getFirmwareData() + 1025), image);
    EXPECT_EQ (handler.getFirmwareData()[1025], 0);
    EXPECT_EQ (handler.getFirmwareFile(), file.get());

    // A file that cannot be read leaves an empty image, replacing the old one.
    const auto missing = file.get().getSiblingFile ("no-such-firmware.bin");
    handler.loadFirmwareFile (missing);
    EXPECT_EQ (handler.getFirmwareSize(), 0u);
    ASSERT_NE (handler.getFirmwareData(), nullptr);
    EXPECT_EQ (handler.getFirmwareData()[0], 0);
    EXPECT_EQ (handler.getFirmwareFile(), missing);
}

// Only a regular file is read: opening a pipe would wait for a writer and hold
// the wizard for ever; a device like /dev/zero never ends.
TEST_F (MidiInputHandler, AnythingButARegularFileGivesAnEmptyImage)
{
    test::ImageFile file (test::makeImage (1024));
    const auto fifo = file.get().getSiblingFile ("firmware-pipe-" + juce::Uuid().toString() + ".bin");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& chosen : { fifo, juce::File ("/dev/zero"), file.get().getParentDirectory() })
    {
        SCOPED_TRACE (chosen.getFullPathName().toStdString());
        handler.loadFirmwareFile (file.get());
        ASSERT_EQ (handler.getFirmwareSize(), 1024u);
        handler.loadFirmwareFile (chosen);
        EXPECT_EQ (handler.getFirmwareSize(), 0u);
        EXPECT_EQ (handler.getFirmwareData()[0], 0);
    }
    fifo.deleteFile();
}

// A huge file is read only as far as needed to know it is too large: memory
// stays bounded, and a size above 4 GiB cannot wrap into an accepted one.
TEST_F (MidiInputHandler, ReadsAtMostOneByteMoreThanTheLargestImage)
{
    struct Case
    {
        std::uintmax_t fileSize;
        juce::uint32 expectedSize;
    };

    const Case cases[] = {
        { 2097151, 2097151 },
        { 2097152, 2097152 },
        { 2097152 + 100, 2097153 },
        { (std::uintmax_t{ 1 } << 32) + 1024, 2097153 }, // a 32-bit size would wrap to 1024
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.fileSize);
        juce::TemporaryFile file (".bin");
        file.getFile().create();
        std::filesystem::resize_file (file.getFile().getFullPathName().toStdString(), c.fileSize); // sparse

        handler.loadFirmwareFile (file.getFile());
        EXPECT_EQ (handler.getFirmwareSize(), c.expectedSize);
    }
}

// The product is the one the wizard holds when it is used, not the one it
// held when the handler was made.
TEST_F (MidiInputHandler, FollowsTheWizardsCurrentProduct)
{
    EXPECT_EQ (handler.getProductId(), 26);

    wizard.selectProduct (94);
    EXPECT_EQ (handler.getProductId(), 94);
}
