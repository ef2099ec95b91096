// ifm request codec and the ifm USB-serial drivers: bodies of the members, by class.
#pragma once

#include "vendor_drivers/vendor.h"

namespace velmora::vendor {

namespace IfmCommDriver {
py::object _checkUpdateEvents(py::handle self, py::handle address);
py::object _getTagInfo(py::handle address, py::handle tree, py::handle sendRcvFnc, py::handle stat,
                       py::handle noLock);
py::object _getMasterInfo(py::handle address, py::handle tree, py::handle options,
                          py::handle sendRcvFnc, py::handle stat, py::handle noLock);
py::object _getTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                        py::handle noLock, py::handle timeout);
py::object _getTlgMulti(py::handle address, py::handle sendRcvFnc, py::handle adrs, py::handle stat,
                        py::handle auth, py::handle cid, py::handle base, py::handle strip,
                        py::handle iodd, py::handle noLock);
py::object _getTlgData(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                       py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                       py::handle noLock, py::handle timeout);
py::object _setTlgValueStr(py::handle address, py::handle sendRcvFnc, py::handle adr,
                           py::handle stat, py::handle value, py::handle auth, py::handle cid,
                           py::handle duration, py::handle iodd, py::handle noLock);
py::object _setTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle cid, py::handle duration,
                        py::handle iodd, py::handle noLock, py::handle asStr);
py::object _getSubscriptionInfo(py::handle address, py::handle sendRcvFnc, py::handle adr,
                                py::handle stat, py::handle callback, py::handle auth,
                                py::handle cid);
py::object _subscribe(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                      py::handle callback, py::handle datatosend, py::handle auth, py::handle cid,
                      py::handle duration);
py::object _unsubscribe(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle callback, py::handle auth, py::handle cid);
py::object _getTlg(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                   py::handle noLock, py::handle timeout);
py::object _getTreeSub(py::handle tree, py::handle sub, py::handle retData, py::handle name,
                       py::handle raiseException);
py::object _getTreeValueList(py::handle tree, py::handle adr, py::handle name,
                             py::handle raiseException);
py::object _getTreeType(py::handle tree, py::handle adr, py::handle name,
                        py::handle raiseException);
py::object _getTreeValueInfo(py::handle tree, py::handle adr, py::handle name,
                             py::handle raiseException);
py::object _getServicesEnd(py::handle tree, py::handle sub, py::handle ident, py::handle pre,
                           py::handle name);
py::object _hasService(py::handle tree, py::handle sub, py::handle ident, py::handle pre);
py::object _getServices(py::handle tree, py::handle sub, py::handle ident, py::handle pre,
                        py::handle name, py::handle stripGetSetData, py::handle strip);
}  // namespace IfmCommDriver

namespace IfmCommDriver::PortStatus {
py::object active(py::handle self);
}  // namespace IfmCommDriver::PortStatus

namespace IfmBaseDriver {
py::object init(py::handle self);
py::object _getTree(py::handle self, py::handle address, py::handle sendRcv, py::handle stat,
                    py::handle auth, py::handle cid, py::handle noLock);
py::object _getSubscribedPorts(py::handle self, py::handle address);
}  // namespace IfmBaseDriver

namespace IfmIpBaseDriver {
py::object _getCodeText(py::handle code);
py::object _getError(py::handle code);
py::object _getErrorDescription(py::handle code);
}  // namespace IfmIpBaseDriver

namespace IfmUsbSerialBaseDriver {
#include "driver_base/master/prototypes/usb_base_driver.inc"
}  // namespace IfmUsbSerialBaseDriver

namespace IfmUsbCommDriver {
py::object init(py::handle self);
}  // namespace IfmUsbCommDriver

namespace IfmUsbSerialMasterDriver {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect);
py::object getMasterInfo(py::handle self, py::handle noLock);
py::object getStatusEventAvailable(py::handle self, py::handle port);
py::object getLostDeviceInfo(py::handle self, py::handle port);
py::object getStatusPdInvalid(py::handle self, py::handle port);
py::object _checkMasterComm(py::handle self, py::handle stat);
py::object _sendRcv(py::handle self, py::handle address, py::handle data, py::handle stat,
                    py::handle auth, py::handle noLock, py::handle timeout, py::handle wait);
py::object _sendRcvLock(py::handle self, py::handle address, py::handle data, py::handle stat,
                        py::handle wait);
py::object _sendRcvNoLock(py::handle self, py::handle address, py::handle data, py::handle stat,
                          py::handle wait);
py::object getDefaultEventCheckPeriod();
py::object getMinEventCheckPeriod();
py::object driverName();
py::object getBaseDriverType();
py::object getDriverType();
}  // namespace IfmUsbSerialMasterDriver

namespace IfmUsbSerial {
#include "driver_base/master/prototypes/usb_device.inc"
}  // namespace IfmUsbSerial

}  // namespace velmora::vendor
