// Driver base framework: bodies of IoddBaseDriver, IoddMasterBridge, DbgThreadingLock
// and IoddMasterDriver.IpMasterCommands.
#pragma once

#include "driver_base/korrin_base.h"
#include "toolkit/blocking.h"

namespace velmora::korrin {

// Constructor steps that every concrete base driver shares, in this order:
//   refuse_second_instance(self);                // "<name> already active."
//   IoddBaseDriver::init(self, driverPaths, options, portNumbering);
//   ... _version, _build, _datum, transport, self.refreshOptions(options) ...
//   register_active(self);                       // _active = True, addBaseDriver(self)
void refuse_second_instance(py::handle self);
void register_active(py::handle self);

// IoddBaseDriver itself, for reading and writing the process-wide class state.
py::object base_driver_class();

// The first step of every base driver's close: `_active` cleared, then the
// family's forced removal from the registry while it is registered (its
// masters and their devices closed, streams and event polling stopped).
void remove_family(py::handle self);

// The first step of a close, whose teardown `torn` names the driver (and so
// the calls made on behalf of its masters on a shared socket: VAV-OD,
// Zelvo-UDP): the lines of its masters (serial ports, TCP sockets) named too,
// so that what other threads start on them ends at once; the calls under way
// on any of them get a moment to end and are then woken (a TCP socket shut
// down).
void wake_lines(py::handle self, tk::Teardown& torn);

// A base driver's close, one order for every transport: refused from a
// callback of one of its masters (before anything changes); `_active`
// cleared, so that its masters' stream and event timers read no more
// (master::torn_down); the close's teardown names the driver and the lines
// of its masters (wake_lines), so that what is in flight on them is woken and
// what other threads start there ends at once (an HTTP request of another
// thread too), while this thread's last requests (a stream's stop, an
// unsubscription, a disconnect frame) still go out, over HTTP for the cut's
// grace; what is in flight on the transport cut off (cut_in_flight: HTTP);
// the family removed
// (remove_family) while its transport is still open; then close_transport().
// Every step runs whatever the one before raised; the first error is raised
// at the end, so the close always completes.
template <class C, class F>
void close_base(py::handle self, C&& cut_in_flight, F&& close_transport) {
    tk::refuse_in_callbacks_of(self);
    // Cleared first: the timers of its masters start no more exchanges.
    set(self, "_active"_n, Py_False);
    tk::Teardown torn{self};
    tk::Steps steps;
    steps.run([&] { wake_lines(self, torn); });
    steps.run(cut_in_flight);
    steps.run([&] { remove_family(self); });
    steps.run(close_transport);
    steps.rethrow();
}

// The same for a transport with nothing to cut off before the removal.
template <class F>
void close_base(py::handle self, F&& close_transport) {
    close_base(self, [] {}, std::forward<F>(close_transport));
}

namespace DbgThreadingLock {
py::object init(py::handle self);
py::object acquire(py::handle self, py::handle blocking, py::handle timeout);
py::object release(py::handle self);
py::object locked(py::handle self);
py::object enter(py::handle self);
py::object exit(py::handle self, py::handle type, py::handle value, py::handle traceback);
py::object _writeLog(py::handle self, py::handle text);
py::object _initialize();
py::object _getName(py::handle name);
py::object close();
}  // namespace DbgThreadingLock

namespace IoddBaseDriver {
py::object init(py::handle self, py::handle driverPaths, py::handle options,
                py::handle portNumbering);
py::object getDriverInfo(py::handle self);
py::object getDriverVersion(py::handle self);
py::object connect(py::handle self, py::handle target, py::handle options);
py::object refreshOptions(py::handle self, py::handle options);
py::object isValid(py::handle self);
py::object close(py::handle self);
py::object getOptions(py::handle self, py::handle optionslist, py::handle drvs);
py::object _getStat(py::handle self, py::handle address, py::handle port);
py::object _genMasterBridge(py::handle self, py::handle address, py::handle mac,
                            py::handle vendorId, py::handle deviceId, py::handle name,
                            py::handle vendor, py::handle productName, py::handle productCode,
                            py::handle fwVersion, py::handle serialNumber, py::handle special,
                            py::handle masterDrv);
py::object _registerMasterIp(py::handle self, py::handle address);
py::object registerLoop();
py::object unregisterLoop();
py::object _run_event_loop();
py::object _hasMasterIp(py::handle address, py::handle ignoreDriver);
py::object clearMasterIps();
py::object finalize(py::handle self);
py::object repr(py::handle self);
py::object isAsync();
py::object getGui();
py::object optionsCopy(py::handle options, py::handle kwargs);
py::object getDriverOptions(py::handle optionslist, py::handle drvs);
py::object getBaseMaster();
py::object updateDriverOptions(py::handle options, py::handle drv, py::handle newoptions);
py::object getModuleVersions();
py::object isIpAddress(py::handle addr);
py::object numStreamingActive();
py::object numStreamPlottingActive();
py::object sleep(py::handle secs);
py::object _isTkType(py::handle btype);
py::object _isPySide6Type(py::handle btype);
py::object _isQt6Type(py::handle btype);
py::object _isQtType(py::handle btype);
py::object isPlotFrame(py::handle obj);
py::object isPlotCanvas(py::handle obj);
py::object setPlotBackend(py::handle backend, py::handle init);
py::object getPlotBackend();
py::object getThreadingLock();
py::object _targetToAddress(py::handle target);
py::object _vidToStr(py::handle vid, py::handle default_);
py::object _getSetValue(py::handle values, py::handle value, py::handle getStr);
}  // namespace IoddBaseDriver

namespace IoddMasterBridge {
py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle mac,
                py::handle vendorId, py::handle deviceId, py::handle name, py::handle vendor,
                py::handle productName, py::handle productCode, py::handle fwVersion,
                py::handle serialNumber, py::handle special, py::handle masterDrv);
py::object address_get(py::handle self);
py::object mac_get(py::handle self);
py::object vendorId_get(py::handle self);
py::object deviceId_get(py::handle self);
py::object name_get(py::handle self);
py::object vendor_get(py::handle self);
py::object productName_get(py::handle self);
py::object productCode_get(py::handle self);
py::object fwVersion_get(py::handle self);
py::object serial_get(py::handle self);
py::object special_get(py::handle self);
py::object repr(py::handle self);
}  // namespace IoddMasterBridge

namespace IpMasterCommands {
py::object discoveryBlink(py::handle self);
}  // namespace IpMasterCommands

}  // namespace velmora::korrin
