// IpMasterDriver: what an IP master reaches of its base driver's per-address
// state: its stream queue, connection error and device status.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/ip_util.h"

namespace velmora::korrin {

using namespace ip;

namespace {

py::object base_of(py::handle self) { return get(self, "baseDrv"_n); }

}  // namespace

namespace IpMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle, py::handle, py::handle) {
    set(self, "_commThreadLock"_n, get(baseDrv, "_threadLock"_n));
    return py::none();
}

py::object clearStreamBuffer(py::handle self) {
    py::object buffers = get(base_of(self), "_pdStreamBuffer"_n);
    py::object address = address_of(self);
    py::object queue = tk::optional_item(buffers, address);
    if (!queue) {
        tk::set_item(buffers, address, mod("queue", "Queue")());
        return py::none();
    }
    // Emptied in place under the queue's own mutex: holders keep the object.
    py::object mutex = get(queue, "mutex"_n);
    tk::Hold hold(mutex);
    tk::call_method(get(queue, "queue"_n), "clear"_n);
    return py::none();
}

py::object getStreamBuffer(py::handle self) {
    return py::reinterpret_borrow<py::object>(
        get(base_of(self), "_pdStreamBuffer"_n))[address_of(self)];
}

py::object hasConnectionError(py::handle self) {
    return tk::call_method(base_of(self), "hasConnectionError"_n, address_of(self));
}

py::object getLostDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(base_of(self), "getLostDeviceInfo"_n, address_of(self), port);
}

py::object clearStatus(py::handle self, py::handle port) {
    return tk::call_method(base_of(self), "clearStatus"_n, address_of(self), port);
}

py::object _getWrongDeviceInfo(py::handle self, py::handle port) {
    return tk::call_method(base_of(self), "_getWrongDeviceInfo"_n, address_of(self), port);
}

}  // namespace IpMasterDriver

}  // namespace velmora::korrin
