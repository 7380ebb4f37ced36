// The device model lives through the whole test program, as it does in the application, and is deleted at the
// end as the application's shut-down deletes it; its settings file goes to a temporary folder.
#include "device/KestromPlusImpl.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

class DeviceModelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = testing_support::uniqueTempChild ("routa-app-test");
        KestromPlus::Impl::setSettingsRootForTesting (root);
    }

    void TearDown() override
    {
        KestromPlus::deleteInstance();
        KestromPlus::Impl::setSettingsRootForTesting ({});
        root.deleteRecursively();
    }

private:
    juce::File root;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new DeviceModelEnvironment);

} // namespace
