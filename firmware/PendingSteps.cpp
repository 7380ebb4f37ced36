// Step handlers and the about box whose work is not built yet: each does
// nothing, so its button (or key F1) has no effect. Remove an entry here when
// its real handler is added.
#include "firmware/FirmwareUpgradeComponent.h"

namespace zelvik
{

void FirmwareUpgradeComponent::onConnect() {}
void FirmwareUpgradeComponent::onErase() {}
void FirmwareUpgradeComponent::onActivate() {}
void FirmwareUpgradeComponent::onUpgrade() {}
void FirmwareUpgradeComponent::showAboutBox() {}

} // namespace zelvik
