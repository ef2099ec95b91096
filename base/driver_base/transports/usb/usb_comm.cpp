// UsbCommDriver: event buffers, status tables and the stream queue kept on
// the master object itself (USB-serial and Bluetooth LE masters).
#include "driver_base/devices/device_util.h"
#include "driver_base/master/master_util.h"
#include "driver_base/transports/usb/usb.h"

namespace velmora::korrin {

namespace {

// Whether events[port] is a non-empty buffer; a missing port has none.
bool has_events(py::handle events, py::handle port) {
    if (PyDict_Check(events.ptr())) {
        PyObject* fifo = PyDict_GetItemWithError(events.ptr(), port.ptr());
        if (!fifo && PyErr_Occurred())
            throw py::error_already_set();
        return fifo && tk::truthy(fifo);
    }
    int present = PySequence_Contains(events.ptr(), port.ptr());
    if (present < 0)
        throw py::error_already_set();
    return present && tk::truthy(tk::steal(PyObject_GetItem(events.ptr(), port.ptr())));
}

// IoddMasterDriver.<hook>(mode, code, instance, address, port, _wrongDevice, _lostDevice)
void forward_state(py::handle self, py::handle hook, py::handle mode, py::handle code,
                   py::handle instance, py::handle address, py::handle port) {
    tk::call_method(master::master_class(), hook, mode, code, instance, address, port,
                    get(self, "_wrongDevice"_n), get(self, "_lostDevice"_n));
}

}  // namespace

namespace UsbCommDriver {

py::object init(py::handle self) {
    tk::call_method(attr("CommDriver"), "__init__"_n, self);
    set(self, "_pdStreamBuffer"_n, py::none());
    return py::none();
}

py::object clearStreamBuffer(py::handle self) {
    py::object queue = get(self, "_pdStreamBuffer"_n);
    if (queue.is_none()) {
        set(self, "_pdStreamBuffer"_n, mod("queue", "Queue")());
        return py::none();
    }
    // Emptied in place under the queue's own mutex: holders of the queue keep it.
    tk::Hold guard(get(queue, "mutex"_n));
    tk::call_method(get(queue, "queue"_n), "clear"_n);
    return py::none();
}

py::object getStreamBuffer(py::handle self) { return get(self, "_pdStreamBuffer"_n); }

py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store) {
    bool storing = tk::truthy(store);
    py::object order = get(self, "eventOrder"_n);
    if (storing && order.is_none()) {
        order = attr("deque")();
        set(self, "eventOrder"_n, order);
    }
    py::object hook = py::reinterpret_borrow<py::object>(processMasterEvents);
    if (!tk::truthy(hook))
        hook = get(self, "_processUsbMasterTmgEventsState"_n);
    return tk::call_method(self, "_processEventEx"_n, port, ret, address, get(self, "events"_n),
                           order, get(self, "eventCounters"_n), get(self, "_eventBufferSize"_n),
                           parseRawEvent, hook, store);
}

py::object _processUsbMasterTmgEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port) {
    forward_state(self, "_processMasterTmgEventsState"_n, mode, code, instance, address, port);
    return py::none();
}

py::object _processUsbMasterStdEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port) {
    forward_state(self, "_processMasterStdEventsState"_n, mode, code, instance, address, port);
    return py::none();
}

py::object _getStatusEventAvailableFromBuffer(py::handle self, py::handle port) {
    // Before the lock: the hook may exchange frames under the same lock.
    tk::call_method(self, "_checkUpdateEvents"_n);
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object events = get(self, "events"_n);
    if (!port.is_none())
        return py::bool_(has_events(events, port));
    long n = master::as_long(get(self, "numPorts"_n));
    py::list result(n > 0 ? n : 0);
    for (long i = 0; i < n; ++i)
        PyList_SET_ITEM(result.ptr(), i,
                        Py_NewRef(has_events(events, py::int_(i)) ? Py_True : Py_False));
    return result;
}

}  // namespace UsbCommDriver

}  // namespace velmora::korrin
