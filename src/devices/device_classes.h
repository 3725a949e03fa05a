// The four device classes, their creation from layout elements, and the
// device page of a device kind built and initialised from the device tables.
#pragma once

#include <QString>

#include <vector>

#include "devices/headset/headset_device.h"
#include "devices/keyboard/keyboard_device.h"
#include "devices/mouse/mouse_device.h"
#include "devices/mousepad/pad_device.h"
#include "devices/varkon_usb_device.h"
#include "ui/toolkit/builder.h"

namespace m640::devices {

// 1 only when the command link is open, goes through the receiver and the
// wireless device answers there.
int WirelessDeviceAnswers(devlink::CHidTransport& transport);

// Finds the page's key set panel ("KeySetControlItem") for the device's key
// assignments.
void BindKeySetPanel(CVarkonUSBDevice& device);

// Finds the page's lighting panel ("LightControlItem") and fills it from the
// device's list in "default_light.json": its kind, the effect names and
// which show, and the highest brightness and speed (5 on the keyboard, 4 on
// the others).
void BindLightPanel(CVarkonUSBDevice& device);

// A device object for a layout element name ("VarkonKeyboardDevice", ...,
// compared case-insensitively), or nullptr.
tk::Control* CreateDeviceControl(const QString& tag);

// Registers the device classes with the control factory under their class
// names ("CVarkonUSBDevice", "CVarkonMousePadDevice", "CVarkonHS6533Device").
void RegisterDeviceClasses();

// Builds the page of a device kind from the page table's layout and
// initialises the object from both tables: counts, wireless flag, number,
// names, the identity of the kind's cable row, and its picture controls.
// `callback` handles the other elements the toolkit does not know. Returns
// nullptr when the layout cannot be built or its root is no device object.
CVarkonUSBDevice* BuildDevicePage(DeviceKind kind, const std::string& deviceFolder,
                                  const tk::BuilderCallback& callback = {});

// The object that serves a slot: the one whose identity equals the slot's
// (a receiver slot's cable partner's). Event slots are found through their
// kind's command row.
CVarkonUSBDevice* FindDeviceForSlot(const std::vector<CVarkonUSBDevice*>& devices,
                                    const devlink::DeviceIdentity& slot);

}  // namespace m640::devices
