// The wizard's fourth step: online it fetches the catalogue from a real server
// on the loopback interface, lets the version be chosen and downloads the
// image into the MIDI input handler; offline, or without entries, it takes a
// local file whose name fits the product.
#include "firmware/FirmwareUpgradeComponent.h"

#include "FlashTestSupport.h"
#include "WizardTestSupport.h"
#include "firmware/MidiInputHandler.h"
#include "firmware/UpgradeDialogWindow.h"
#include "midi/MemoryMidiBackend.h"
#include "tests/support/LoopbackFirmwareServer.h"
#include "tests/support/ModalResponder.h"
#include "tests/support/OwnProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zelvik;
using test::enabledButtons;
using testing_support::LoopbackFirmwareServer;
using testing_support::ModalResponder;
using testing_support::ServerAnswer;

namespace
{
const char* const catalogue = R"(<firmwares>
  <firmware pid="26" name="Padlinks" version="1.2" fw="images/padlink_v12.bin"/>
  <firmware pid="94" name="QelvoPro X" version="3.0" fw="images/qelvo_pro_x_v30.bin"/>
  <firmware pid="26" name="Padlinks" version="1.3" fw="images/beta/padlink_v13.bin"/>
</firmwares>)";

class LoadFirmwareStep : public ::testing::Test
{
protected:
    LoadFirmwareStep()
    {
        // The step's waits run the real message loop, so downloads progress
        // and the dialogs' timers fire; each wait is recorded.
        pacing.onRunMessageLoop = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    }

    // The wizard in its dialog, shown, as after a successful Activate step.
    FirmwareUpgradeComponent& openWizard (int productId, bool online)
    {
        dialog = std::make_unique<UpgradeDialogWindow> ("Firmware Upgrade",
                                                        new FirmwareUpgradeComponent (productId, online), nullptr);
        dialog->setVisible (true);
        auto& wizard = *dynamic_cast<FirmwareUpgradeComponent*> (dialog->getContentComponent());
        wizard.setStep (2);
        wizard.setFirmwareFileAsker (
            [this] (const juce::File& start)
            {
                askedFrom.push_back (start);
                return nextAnswer ? nextAnswer() : juce::File();
            });
        return wizard;
    }

    static test::Bytes loadedImage (FirmwareUpgradeComponent& wizard)
    {
        auto* handler = wizard.getMidiHandler();
        if (handler == nullptr)
            return {};
        return { handler->getFirmwareData(), handler->getFirmwareData() + handler->getFirmwareSize() };
    }

    juce::File fileNamed (const juce::String& name, const test::Bytes& content)
    {
        auto file = folder.getChildFile (name);
        folder.createDirectory();
        file.replaceWithData (content.data(), content.size());
        return file;
    }

    std::shared_ptr<midi::MemoryMidiBackend> ports = std::make_shared<midi::MemoryMidiBackend>();
    midi::ScopedBackend scopedBackend{ ports };
    test::ScopedOptions options;
    test::FakePacing pacing;
    std::unique_ptr<UpgradeDialogWindow> dialog;

    // The file chooser's answers.
    std::vector<juce::File> askedFrom;
    std::function<juce::File()> nextAnswer;

    juce::File folder = testing_support::uniqueTempChild ("routa-load-firmware");

    const std::vector<bool> atStepTwo{ false, false, true, true, false }; // Connect and Erase held off
    const std::vector<bool> atStepThree{ false, false, true, true, true };
    const std::vector<bool> afterFailedDownload{ true, true, true, true, false };

    ~LoadFirmwareStep() override
    {
        dialog.reset();
        folder.deleteRecursively();
    }
};

// Online against a server with a catalogue and two images of product 26.
class OnlineStep : public LoadFirmwareStep
{
protected:
    void serve (LoopbackFirmwareServer& on)
    {
        ASSERT_TRUE (on.isRunning());
        on.putFile ("firmware.xml", catalogue);
        on.putFile ("images/padlink_v12.bin", first.data(), first.size());
        on.putFile ("images/beta/padlink_v13.bin", second.data(), second.size());
    }

    // The whole step with the second version chosen; what it left behind.
    void chooseSecondVersionFrom (LoopbackFirmwareServer& on)
    {
        serve (on);
        testing_support::ScopedFirmwareServerUrl url (on.baseUrl());
        auto& wizard = openWizard (26, true);

        ModalResponder responder (
            [] (juce::Component& dialog, const testing_support::Shown& shown)
            {
                testing_support::findComboBox (*shown.content)->setSelectedItemIndex (1, juce::sendNotificationSync);
                testing_support::press (dialog, "OK");
            });
        wizard.onLoadFirmware();

        EXPECT_EQ (responder.summaries(), juce::StringArray ("[Firmware Version]"));
        ASSERT_EQ (responder.shown.size(), 1u);
        EXPECT_EQ (responder.shown[0].items, juce::StringArray ({ "Padlinks V1.2", "Padlinks V1.3" }));

        // The image is what the server holds, byte for byte, and the wizard can go on.
        EXPECT_EQ (loadedImage (wizard), second);
        EXPECT_EQ (wizard.getCurrentStep(), 3);
        EXPECT_EQ (enabledButtons (wizard), atStepThree);
        EXPECT_FALSE (stepBusy);
        EXPECT_FALSE (loadFirmwareRunning);
        EXPECT_EQ (wizard.getFirmwares().getNumChildren(), 2);
        EXPECT_TRUE (askedFrom.empty());

        // The download's file is gone; the handler remembers its name.
        EXPECT_NE (wizard.getFirmwareFile(), juce::File());
        EXPECT_FALSE (wizard.getFirmwareFile().exists());
        EXPECT_EQ (wizard.getMidiHandler()->getFirmwareFile(), wizard.getFirmwareFile());

        EXPECT_EQ (on.requests(), juce::StringArray ({ "GET /firmware.xml", "GET /firmware.xml",
                                                       "GET /images/beta/padlink_v13.bin" }));
    }

    const test::Bytes first = test::makeImage (4096);
    const test::Bytes second = test::makeImage (70000);
};
} // namespace

TEST_F (OnlineStep, DownloadsTheChosenVersionIntoTheHandler)
{
    LoopbackFirmwareServer server;
    chooseSecondVersionFrom (server);
}

TEST_F (OnlineStep, DownloadsTheChosenVersionOverTrustedHttps)
{
    if (!LoopbackFirmwareServer::trustedCaFolder())
        GTEST_SKIP() << LoopbackFirmwareServer::trustedCaSkipMessage;

    LoopbackFirmwareServer server (LoopbackFirmwareServer::Transport::trustedHttps);
    chooseSecondVersionFrom (server);
}

TEST_F (OnlineStep, WithoutEntriesTheFileChooserFollowsWithoutABox)
{
    LoopbackFirmwareServer server;
    serve (server);

    juce::String closed;
    {
        LoopbackFirmwareServer gone;
        closed = gone.baseUrl();
    }

    struct Case
    {
        const char* what;
        juce::String baseUrl;
        int productId;
    };

    const Case cases[] = {
        { "nothing listens", closed, 26 },
        { "the catalogue is missing", server.baseUrl() + "missing/", 26 },
        { "no entry for the product", server.baseUrl(), 111 },
        { "an unknown product", server.baseUrl(), 2000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        testing_support::ScopedFirmwareServerUrl url (c.baseUrl);
        auto& wizard = openWizard (c.productId, true);
        askedFrom.clear();
        const int requestsBefore = server.requests().size();

        ModalResponder responder;
        wizard.onLoadFirmware();

        EXPECT_TRUE (responder.shown.empty());
        ASSERT_EQ (askedFrom.size(), 1u);
        EXPECT_EQ (askedFrom[0], juce::File());
        EXPECT_EQ (wizard.getFirmwares().getNumChildren(), 0);
        EXPECT_EQ (wizard.getCurrentStep(), 2); // the chooser was cancelled
        EXPECT_EQ (enabledButtons (wizard), atStepTwo);
        EXPECT_EQ (loadedImage (wizard), test::Bytes());
        if (c.productId == 2000)
        {
            EXPECT_EQ (server.requests().size(), requestsBefore);
        }
    }
}

TEST_F (OnlineStep, ClosingTheVersionChooserEndsTheStepThere)
{
    LoopbackFirmwareServer server;
    serve (server);
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());

    const std::pair<const char*, ModalResponder::Answer> cases[] = {
        { "Escape", ModalResponder::escape() },
        { "Cancel", ModalResponder::click ("Cancel") },
        { "close button", ModalResponder::closeButton() },
    };

    for (auto& [what, action] : cases)
    {
        SCOPED_TRACE (what);
        autoMode = false;
        auto& wizard = openWizard (26, true);
        askedFrom.clear();

        ModalResponder responder (action);
        wizard.onLoadFirmware();

        EXPECT_EQ (responder.summaries(), juce::StringArray ("[Firmware Version]"));
        EXPECT_TRUE (askedFrom.empty()); // no file chooser
        EXPECT_EQ (wizard.getCurrentStep(), 2);
        EXPECT_EQ (enabledButtons (wizard), atStepTwo);
        EXPECT_EQ (wizard.getMidiHandler()->getFirmwareSize(), 0u);
        EXPECT_FALSE (loadFirmwareRunning);
    }
    EXPECT_EQ (server.countRequests ("images/padlink_v12.bin"), 0);
}

// One attempt; a failure is reported once and leaves the first four steps open.
TEST_F (OnlineStep, AFailedDownloadShowsOneBoxAndLoadsNothing)
{
    LoopbackFirmwareServer server;
    serve (server);
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());

    ServerAnswer oversized;
    oversized.size = (int)firmwareReadLimit + 1;
    ServerAnswer oversizedWithoutLength = oversized;
    oversizedWithoutLength.withLength = false;

    const std::pair<const char*, ServerAnswer> cases[] = {
        { "404", ServerAnswer::withBody ("<html>Not Found</html>") },
        { "a stall after the headers", ServerAnswer::stalling ("headers", 70000) },
        { "larger than an image can be", oversized },
        { "larger, without a length", oversizedWithoutLength },
    };

    for (auto [what, answer] : cases)
    {
        SCOPED_TRACE (what);
        if (juce::String (what) == "404")
            answer.status = 404;
        server.answer ("images/padlink_v12.bin", { answer });
        auto& wizard = openWizard (26, true);

        ModalResponder responder (ModalResponder::click ("OK"));
        wizard.onLoadFirmware();

        EXPECT_EQ (responder.summaries(),
                   juce::StringArray ({ "[Firmware Version]", "Firmware Download: Could not download firmware file" }));
        ASSERT_EQ (responder.shown.size(), 2u);
        EXPECT_EQ (responder.shown[1].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (responder.stuck, 0);

        EXPECT_EQ (wizard.getCurrentStep(), 2);
        EXPECT_EQ (enabledButtons (wizard), afterFailedDownload);
        EXPECT_EQ (loadedImage (wizard), test::Bytes());
        EXPECT_FALSE (stepBusy);
        EXPECT_FALSE (wizard.getFirmwareFile().exists());
        EXPECT_TRUE (askedFrom.empty());
    }
}

namespace
{
// Records every alert box the code makes. After a quit no timer fires, so no responder would see one come up.
class BoxRecorder final : public juce::LookAndFeel_V4
{
public:
    BoxRecorder() { juce::LookAndFeel::setDefaultLookAndFeel (this); }
    ~BoxRecorder() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType icon, int numButtons,
                                          juce::Component* associated) override
    {
        made.add (title + ": " + message);
        return juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, icon, numButtons,
                                                        associated);
    }

    juce::StringArray made;
};
} // namespace

// A logout while the image comes in: the program turns the SIGTERM into a quit on its message thread, in whichever
// loop runs. The step gives the download up at once, as a failed one but without a box (the download did not fail,
// and nobody would see it): nothing loaded, the file gone, no Upgrade step in the automatic mode. The image would take
// fifteen seconds; the bounds are generous for a busy machine, where spinning until it is in costs seconds of CPU.
// Each row in a copy of this program of its own, since a quit cannot be taken back.
TEST_F (OnlineStep, AQuitDuringTheDownloadGivesItUpAtOnce)
{
    constexpr double quitToEndSeconds = 5.0, cpuAfterQuitSeconds = 0.5;

    for (bool automatic : { false, true })
    {
        SCOPED_TRACE (automatic ? "automatic" : "by hand");
        testing_support::runInOwnProcess (
            [&]
            {
                setPacing (nullptr); // the program's own waits

                LoopbackFirmwareServer server;
                serve (server);
                ServerAnswer slow;
                slow.size = 300000;
                slow.trickleBytes = 1000;
                slow.trickleMs = 50;
                server.answer ("images/padlink_v12.bin", { slow });
                testing_support::ScopedFirmwareServerUrl url (server.baseUrl());

                autoMode = automatic;
                auto& wizard = openWizard (26, true);
                BoxRecorder boxes;
                ModalResponder responder (automatic ? ModalResponder::nothing() : ModalResponder::click ("OK"));

                // As the signal's wake-up does: from another thread, a moment into the download.
                std::atomic<double> quitAtMs{ 0 }, cpuAtQuit{ 0 };
                std::thread quitter (
                    [&]
                    {
                        if (!testing_support::waitUntil (
                                [&] { return server.countRequests ("images/padlink_v12.bin") > 0; }))
                            return;
                        juce::Thread::sleep (300);
                        cpuAtQuit = testing_support::processCpuSeconds();
                        quitAtMs = juce::Time::getMillisecondCounterHiRes();
                        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
                    });

                wizard.onLoadFirmware();
                const auto endMs = juce::Time::getMillisecondCounterHiRes();
                const auto cpuAtEnd = testing_support::processCpuSeconds();
                quitter.join();

                ASSERT_GT (quitAtMs.load(), 0.0) << "the download never began";
                EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
                EXPECT_LT ((endMs - quitAtMs) / 1000.0, quitToEndSeconds);
                EXPECT_LT (cpuAtEnd - cpuAtQuit, cpuAfterQuitSeconds);

                EXPECT_EQ (loadedImage (wizard), test::Bytes());
                EXPECT_FALSE (wizard.getFirmwareFile().exists());
                EXPECT_EQ (wizard.getCurrentStep(), 2) << "no Upgrade step";
                EXPECT_EQ (enabledButtons (wizard), afterFailedDownload);
                EXPECT_FALSE (stepBusy);
                EXPECT_FALSE (loadFirmwareRunning);
                EXPECT_TRUE (boxes.made.isEmpty()) << boxes.made.joinIntoString (", ");
                EXPECT_EQ (responder.stuck, 0);
                if (!automatic)
                {
                    EXPECT_EQ (responder.summaries(), juce::StringArray ("[Firmware Version]"));
                }
                EXPECT_EQ (server.countRequests ("images/padlink_v12.bin"), 1);
            });
    }
}

// The largest reply that counts as a download: one byte more than an image
// may hold, so the upgrade run itself refuses it with its own text.
TEST_F (OnlineStep, TheLargestDownloadIsLoadedForTheRunToJudge)
{
    LoopbackFirmwareServer server;
    serve (server);
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());
    ServerAnswer largest;
    largest.size = (int)firmwareReadLimit;
    server.answer ("images/padlink_v12.bin", { largest });

    auto& wizard = openWizard (26, true);
    ModalResponder responder (ModalResponder::click ("OK"));
    wizard.onLoadFirmware();

    EXPECT_EQ (responder.summaries(), juce::StringArray ("[Firmware Version]"));
    EXPECT_EQ (wizard.getMidiHandler()->getFirmwareSize(), firmwareReadLimit);
    EXPECT_EQ (loadedImage (wizard), test::makeImage (firmwareReadLimit));
    EXPECT_EQ (wizard.getCurrentStep(), 3);
}

// The automatic mode answers the version chooser itself. (Whether it then
// goes on to the Upgrade step is the Upgrade step's own test; the abort
// request keeps it here.)
TEST_F (OnlineStep, TheAutomaticModeTakesTheFirstVersionWithoutAQuestion)
{
    LoopbackFirmwareServer server;
    serve (server);
    testing_support::ScopedFirmwareServerUrl url (server.baseUrl());
    autoMode = true;
    auto& wizard = openWizard (26, true);
    abortRequested = true; // after the opening, which clears it

    ModalResponder responder (ModalResponder::nothing());
    wizard.onLoadFirmware();

    EXPECT_EQ (responder.stuck, 0);
    EXPECT_EQ (loadedImage (wizard), first);
    EXPECT_EQ (wizard.getCurrentStep(), 3);
    EXPECT_FALSE (loadFirmwareRunning);
}

// A click handled inside one of the step's own waits does nothing, unless the
// automatic mode is on; the flag comes back whichever way the step ends.
TEST_F (OnlineStep, ASecondCallDuringTheStepDoesNothingOutsideTheAutomaticMode)
{
    juce::String closed;
    {
        LoopbackFirmwareServer gone;
        closed = gone.baseUrl();
    }
    testing_support::ScopedFirmwareServerUrl url (closed);

    for (bool automatic : { false, true })
    {
        SCOPED_TRACE (automatic ? "automatic" : "by hand");
        autoMode = automatic;
        auto& wizard = openWizard (26, true);
        askedFrom.clear();
        pacing.loopRuns.clear();

        std::vector<bool> runningSeenByAsker;
        nextAnswer = [&]
        {
            runningSeenByAsker.push_back (loadFirmwareRunning);
            return juce::File();
        };

        // The first wait of the reachability check delivers a click on the step's button.
        bool clicked = false;
        pacing.onRunMessageLoop = [&] (int ms)
        {
            if (!clicked)
            {
                clicked = true;
                wizard.onLoadFirmware();
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        };

        wizard.onLoadFirmware();

        if (automatic)
        {
            // The nested run went its whole way, with the flag turned back for its length.
            EXPECT_EQ (pacing.loopRuns, std::vector<int> (6, 50));
            EXPECT_EQ (runningSeenByAsker, std::vector<bool> ({ false, true }));
        }
        else
        {
            EXPECT_EQ (pacing.loopRuns, std::vector<int> (3, 50));
            EXPECT_EQ (runningSeenByAsker, std::vector<bool> ({ true }));
        }
        EXPECT_FALSE (loadFirmwareRunning);
        EXPECT_EQ (wizard.getCurrentStep(), 2);
    }

    // While the step runs, the guard holds even a call from outside it.
    autoMode = false;
    loadFirmwareRunning = true;
    askedFrom.clear();
    auto& wizard = openWizard (26, false);
    wizard.setStep (1);
    wizard.onLoadFirmware();
    EXPECT_EQ (wizard.getCurrentStep(), 1);
    EXPECT_TRUE (askedFrom.empty());
    EXPECT_EQ (wizard.getMidiHandler(), nullptr);
}

TEST_F (LoadFirmwareStep, OfflineTheFileNameMustFitTheProduct)
{
    struct Case
    {
        int productId;
        const char* fileName;
        bool fits;
    };

    const Case cases[] = {
        { 111, "tonvane_3s_v1.bin", true },     { 133, "tonvane_3s_v1.bin", false },
        { 133, "tonvane_3s_vst_v1.bin", true }, { 26, "PADLINK_V3.BIN", true },
        { 26, "  padlinks v4 .bin", true },     { 26, "padlink.bin", false },
        { 26, "tonvane_3s_v1.bin", false },     { 101, "anything at all.bin", true },
        { 101, "no-extension", true },          { 2048, "MURVOX_V2.BIN", true },
    };

    const auto image = test::makeImage (3000);

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.productId) + " " + c.fileName);
        auto& wizard = openWizard (c.productId, false);
        const auto chosen = fileNamed (c.fileName, image);
        nextAnswer = [chosen] { return chosen; };

        ModalResponder responder;
        wizard.onLoadFirmware();

        EXPECT_EQ (wizard.getFirmwareFile(), chosen);
        if (c.fits)
        {
            EXPECT_TRUE (responder.shown.empty());
            EXPECT_EQ (loadedImage (wizard), image);
            EXPECT_EQ (wizard.getCurrentStep(), 3);
            EXPECT_EQ (enabledButtons (wizard), atStepThree);
        }
        else
        {
            EXPECT_EQ (responder.summaries(), juce::StringArray ("Load File: Not the matching firmware!"));
            ASSERT_EQ (responder.shown.size(), 1u);
            EXPECT_EQ (responder.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (loadedImage (wizard), test::Bytes());
            EXPECT_EQ (wizard.getCurrentStep(), 2);
            EXPECT_EQ (enabledButtons (wizard), atStepTwo);
        }
        chosen.deleteFile();
    }
}

// The name is checked against the product the wizard holds when the step
// runs: a second Connect step that chose another model changes it, also for
// the handler made before it.
TEST_F (LoadFirmwareStep, OfflineTheFileNameMustFitTheProductOfTheLastConnectStep)
{
    auto& wizard = openWizard (26, false);
    ModalResponder responder (ModalResponder::click ("OK"));

    auto output = ports->addOutput ("Padlinks");
    auto input = ports->addInput ("Padlinks");
    wizard.onConnect();
    ASSERT_EQ (wizard.getProductId(), 26);
    wizard.ensureMidiHandler();

    ports->remove (output);
    ports->remove (input);
    ports->addOutput ("Qelvo Pro X");
    ports->addInput ("Qelvo Pro X");
    wizard.onConnect();
    ASSERT_EQ (wizard.getProductId(), 94);
    ASSERT_EQ (wizard.getCurrentStep(), 0);

    const auto image = test::makeImage (3000);
    const auto padlinks = fileNamed ("padlink_v1.bin", image);
    nextAnswer = [padlinks] { return padlinks; };
    wizard.onLoadFirmware();
    EXPECT_EQ (loadedImage (wizard), test::Bytes());
    EXPECT_EQ (wizard.getCurrentStep(), 2);

    const auto qelvo = fileNamed ("qelvo_pro_x_v30.bin", image);
    nextAnswer = [qelvo] { return qelvo; };
    wizard.onLoadFirmware();
    EXPECT_EQ (loadedImage (wizard), image);
    EXPECT_EQ (wizard.getCurrentStep(), 3);

    EXPECT_EQ (responder.summaries(), juce::StringArray ({ "[Choose Your Zelvik Device]", "[Choose Your Zelvik Device]",
                                                           "Load File: Not the matching firmware!" }));
}

// Offline the step's button opens the file chooser where the last file was;
// cancelling it ends the step without a word.
TEST_F (LoadFirmwareStep, OfflineTheButtonAsksForAFileAndCancelEndsTheStep)
{
    auto& wizard = openWizard (26, false);
    EXPECT_EQ (wizard.getStepButton (3).getButtonText(), "Load File");

    const auto first = fileNamed ("padlink_v1.bin", test::makeImage (600));
    nextAnswer = [first] { return first; };
    wizard.getStepButton (3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (wizard.getCurrentStep(), 3);

    ModalResponder responder;
    nextAnswer = {};
    wizard.getStepButton (3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (askedFrom, std::vector<juce::File> ({ juce::File(), first }));
    EXPECT_TRUE (responder.shown.empty());
    EXPECT_EQ (wizard.getCurrentStep(), 2);
    EXPECT_EQ (enabledButtons (wizard), atStepTwo);
    EXPECT_EQ (wizard.getFirmwareFile(), first);
    // The image loaded before stays in the handler.
    EXPECT_EQ (loadedImage (wizard), test::makeImage (600));
    EXPECT_FALSE (loadFirmwareRunning);
}
