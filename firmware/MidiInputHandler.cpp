#include "firmware/MidiInputHandler.h"

#include "common/RegularFile.h"

#include "firmware/Pacing.h"
#include "firmware/UpgradeWireFormat.h"

#include <algorithm>
#include <cstring>

namespace zelvik
{

namespace
{
// The run reports its progress within the wizard's last stage.
constexpr int upgradeStage = 4;
} // namespace

FirmwareUpgradeComponent::MidiInputHandler::MidiInputHandler (FirmwareUpgradeComponent& ownerComponent)
    : owner (ownerComponent)
{
    clearAcks();
}

FirmwareUpgradeComponent::MidiInputHandler::~MidiInputHandler()
{
    // No callback may reach the flags once destruction has begun.
    if (midiInput != nullptr)
        midiInput->stop();
}

void FirmwareUpgradeComponent::MidiInputHandler::handleIncomingMidiMessage (const juce::MidiMessage& message)
{
    switch (decodeAcknowledgement (message.getRawData(), message.getRawDataSize()))
    {
        case UpgradeAcknowledgement::done:
            doneAck = true;
            break;
        case UpgradeAcknowledgement::connect:
            connectAck = true;
            break;
        case UpgradeAcknowledgement::erase:
            eraseAck = true;
            break;
        case UpgradeAcknowledgement::block:
            blockAck = true;
            break;
        case UpgradeAcknowledgement::reset:
            resetAck = true;
            break;
        case UpgradeAcknowledgement::none:
            break;
    }
}

void FirmwareUpgradeComponent::MidiInputHandler::open (const juce::String& portName)
{
    close();

    // Each side is looked up and opened from one snapshot of its list.
    const auto inputs = midi::backend().getInputs();
    const int inputIndex = midi::namesOf (inputs).indexOf (portName, true);
    if (inputIndex >= 0)
        midiInput = midi::backend().openInput (inputs[inputIndex], *this);

    const auto outputs = midi::backend().getOutputs();
    const int outputIndex = midi::namesOf (outputs).indexOf (portName, false);
    midiOutput = outputIndex >= 0 ? midi::backend().openOutput (outputs[outputIndex]) : nullptr;

    if (midiInput != nullptr)
        midiInput->start();
}

void FirmwareUpgradeComponent::MidiInputHandler::close()
{
    if (midiInput == nullptr)
        return;

    midiInput->stop();
    midiInput = nullptr;
    midiOutput = nullptr;
}

void FirmwareUpgradeComponent::MidiInputHandler::loadFirmwareFile (const juce::File& file)
{
    firmwareSize = 0;
    firmwareData.free();
    firmwareFile = file;

    // Only a regular file: a FIFO chosen as firmware would block the wizard in open().
    const auto bytes = regularfile::read (file, firmwareReadLimit).value_or (juce::MemoryBlock());

    firmwareSize = (juce::uint32)bytes.getSize();
    firmwareData.calloc ((size_t)firmwareSize + 1);
    if (firmwareSize > 0)
        std::memcpy (firmwareData.get(), bytes.getData(), firmwareSize);
}

int FirmwareUpgradeComponent::MidiInputHandler::getProductId() const { return owner.getProductId(); }

void FirmwareUpgradeComponent::MidiInputHandler::clearAcks()
{
    resetAck = false;
    blockAck = false;
    eraseAck = false;
    connectAck = false;
    doneAck = false;
}

FirmwareUpgradeComponent::MidiInputHandler::Acknowledgements
FirmwareUpgradeComponent::MidiInputHandler::getAcknowledgements() const
{
    return { connectAck, eraseAck, blockAck, resetAck, doneAck };
}

bool FirmwareUpgradeComponent::MidiInputHandler::waitFor (const std::atomic<bool>& flag) const
{
    // Tested before the first poll: an answer that came in while the packet
    // was still going out costs no poll.
    for (int polls = 0; !flag && polls < upgradePollsPerWait; ++polls)
        pacing().runMessageLoop (upgradePollMs);

    return flag;
}

void FirmwareUpgradeComponent::MidiInputHandler::forEachMidiEvent (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
        handleMidiEvent (metadata.getMessage());
}

void FirmwareUpgradeComponent::MidiInputHandler::handleMidiEvent (const juce::MidiMessage&) {}

juce::Result FirmwareUpgradeComponent::MidiInputHandler::failAndClear (const char* text)
{
    clearAcks();
    return juce::Result::fail (text);
}

juce::Result FirmwareUpgradeComponent::MidiInputHandler::runUpgrade()
{
    if (midiInput == nullptr)
        return juce::Result::fail (noInputOpenText);

    if (midiOutput == nullptr)
        return juce::Result::fail (noOutputOpenText);

    if (firmwareSize < minimumFirmwareSize || firmwareSize >= firmwareSizeLimit)
        return failAndClear (firmwareSizeErrorText);

    // The polls below run the message loop: the wizard must outlive them.
    StepScope scope (owner);

    clearAcks();
    const int total = (int)firmwareSize + 3;
    UpgradeSender sender (*midiOutput);

    owner.setProgress (upgradeStage, 0, total);
    owner.setStatusText (connectingStatusText);
    sender.sendCommandPacket (makeConnectPacket());
    if (!waitFor (connectAck))
        return failAndClear (connectFailedText);
    pacing().runMessageLoop (0);

    owner.setProgress (upgradeStage, 1, total);
    owner.setStatusText (erasingStatusText);
    sender.sendCommandPacket (makeErasePacket (getProductId()));
    if (!waitFor (eraseAck))
        return failAndClear (eraseFailedText);
    pacing().runMessageLoop (0);

    owner.setProgress (upgradeStage, 2, total);
    owner.setStatusText (installingStatusText);
    juce::uint8 blockCounter = 0;
    for (juce::uint32 offset = 0; offset < firmwareSize;)
    {
        blockAck = false;
        sender.sendDataBlock (makeDataBlock (firmwareData.get(), firmwareSize, offset, blockCounter));
        offset += (juce::uint32)firmwareBlockSize;

        // A slow block gets a second wait.
        if (!waitFor (blockAck) && !waitFor (blockAck))
            return failAndClear (writeFailedText);

        // The last block may reach past the image; counting only the image
        // keeps the value within the bar's range.
        owner.setProgress (upgradeStage, (int)std::min (offset, firmwareSize), total);
    }
    pacing().runMessageLoop (0);

    owner.setStatusText (resettingStatusText);
    resetAck = false;
    sender.sendCommandPacket (makeResetPacket());

    // A "done" message, even one sent earlier in the run, ends this wait.
    for (int polls = 0; !resetAck;)
    {
        pacing().runMessageLoop (upgradePollMs);
        if (++polls == upgradePollsPerWait || doneAck)
            break;
    }

    if (!resetAck && doneAck)
        return failAndClear (doneWithoutResetText);

    clearAcks();
    pacing().runMessageLoop (0);
    return juce::Result::ok();
}

} // namespace zelvik
