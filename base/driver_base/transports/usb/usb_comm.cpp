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
         get(self, tk::name<"_wrongDevice">()), get(self, tk::name<"_lostDevice">()));
}

}  // namespace

namespace UsbCommDriver {

py::object init(py::handle self) {
    tk::call_method(attr("CommDriver"), tk::name<"__init__">(), self);
    set(self, tk::name<"_pdStreamBuffer">(), py::none());
    return py::none();
}

py::object clearStreamBuffer(py::handle self) {
    py::object queue = get(self, tk::name<"_pdStreamBuffer">());
    if (queue.is_none()) {
        set(self, tk::name<"_pdStreamBuffer">(), mod("queue", "Queue")());
        return py::none();
    }
    // Emptied in place under the queue's own mutex: holders of the queue keep it.
    tk::Hold guard(get(queue, tk::name<"mutex">()));
    tk::call_method(get(queue, tk::name<"queue">()), tk::name<"clear">());
    return py::none();
}

py::object getStreamBuffer(py::handle self) { return get(self, tk::name<"_pdStreamBuffer">()); }

py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store) {
    bool storing = tk::truthy(store);
    py::object order = get(self, tk::name<"eventOrder">());
    if (storing && order.is_none()) {
        order = attr("deque")();
        set(self, tk::name<"eventOrder">(), order);
    }
    py::object hook = py::reinterpret_borrow<py::object>(processMasterEvents);
    if (!tk::truthy(hook))
        hook = get(self, tk::name<"_processUsbMasterTmgEventsState">());
    return tk::call_method(self, tk::name<"_processEventEx">(), port, ret, address,
                get(self, tk::name<"events">()), order, get(self, tk::name<"eventCounters">()),
                get(self, tk::name<"_eventBufferSize">()), parseRawEvent, hook, store);
}

py::object _processUsbMasterTmgEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port) {
    forward_state(self, tk::name<"_processMasterTmgEventsState">(), mode, code, instance, address,
                  port);
    return py::none();
}

py::object _processUsbMasterStdEventsState(py::handle self, py::handle mode, py::handle code,
                                           py::handle instance, py::handle address,
                                           py::handle port) {
    forward_state(self, tk::name<"_processMasterStdEventsState">(), mode, code, instance, address,
                  port);
    return py::none();
}

py::object _getStatusEventAvailableFromBuffer(py::handle self, py::handle port) {
    // Before the lock: the hook may exchange frames under the same lock.
    tk::call_method(self, tk::name<"_checkUpdateEvents">());
    py::object lock = get(self, tk::name<"_threadLock">());
    tk::Hold hold(lock);
    py::object events = get(self, tk::name<"events">());
    if (!port.is_none())
        return py::bool_(has_events(events, port));
    long n = master::as_long(get(self, tk::name<"numPorts">()));
    py::list result(n > 0 ? n : 0);
    for (long i = 0; i < n; ++i)
        PyList_SET_ITEM(result.ptr(), i,
                        Py_NewRef(has_events(events, py::int_(i)) ? Py_True : Py_False));
    return result;
}

}  // namespace UsbCommDriver

}  // namespace velmora::korrin
