// The kind of device: the world's "device" flags.
#include "orve_device.h"

#include "json_text.h"
#include "orve_standin.h"
#include "world_store.h"

using namespace orve_standin;

namespace {

// The device flag `name`; false when unset or unreadable.
bool DeviceFlag(const char* name) {
    Json::Value device;
    store::FindOne("SELECT value FROM meta WHERE key = ?1", "device",
                   [&](const store::Stmt& stmt) { JsonText::FromString(stmt.Text(0), device); });
    return device.isObject() && device[name].isBool() && device[name].asBool();
}

}  // namespace

int QARNCIsVantlet(void) {
    ORVE_FAULT_POINT(0);
    return DeviceFlag("vantlet") ? 1 : 0;
}

bool ORVEIsDockerVKR(void) {
    ORVE_FAULT_POINT(false);
    return DeviceFlag("docker");
}
