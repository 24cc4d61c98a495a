// Device operations open the record's path through the HID seam (device/transport.h), so the handle
// they pass to a family operation is the transport's own and works with the real and simulated
// backends alike.
#include "device/registry.h"
#include "device/transport.h"

namespace kt::device {

DeviceOpener DefaultDeviceOpener() { return HidDeviceOpener(); }

}  // namespace kt::device
