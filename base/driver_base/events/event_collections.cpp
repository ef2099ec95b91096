// Master driver events: per-port event collections with their arrival order
// and read positions, the global and per-port event callbacks, and the
// arrival order of buffered driver events.
#include "driver_base/devices/device_util.h"
#include "driver_base/events/master_events.h"
#include "driver_base/master/master_util.h"

#include <algorithm>
#include <vector>

namespace velmora::korrin {

namespace {

void set_item(py::handle seq, Py_ssize_t i, py::handle value) {
    if (PySequence_SetItem(seq.ptr(), i, value.ptr()) < 0)
        throw py::error_already_set();
}

Py_ssize_t as_ssize(py::handle value) {
    Py_ssize_t v = PyNumber_AsSsize_t(value.ptr(), PyExc_OverflowError);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return v;
}

py::list filled(Py_ssize_t n, py::handle value) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, Py_NewRef(value.ptr()));
    return out;
}

Py_ssize_t num_ports(py::handle self) {
    return std::max<Py_ssize_t>(0, as_ssize(get(self, "numPorts"_n)));
}

py::tuple triple(py::handle a, py::handle b, py::handle c) { return py::make_tuple(a, b, c); }

// Drops the oldest entries of one port's collection down to `capacity`,
// with their arrival-order elements, and moves its read position back.
void trim_port(py::handle self, py::handle collections, Py_ssize_t index, py::handle port,
               py::handle capacity) {
    if (index >= tk::length(collections))
        return;
    py::object coll = tk::item(collections, index);
    if (coll.is_none())
        return;
    Py_ssize_t keep = std::max<Py_ssize_t>(0, as_ssize(capacity));
    Py_ssize_t drop = tk::length(coll) - keep;
    if (drop <= 0)
        return;
    if (PySequence_DelSlice(coll.ptr(), 0, drop) < 0)
        throw py::error_already_set();
    events::remove_first(get(self, "eventCollectionOrder"_n), port, drop);
    py::object fifo = get(self, "eventCollectionFifo"_n);
    if (tk::truthy(fifo) && index < tk::length(fifo)) {
        Py_ssize_t read = as_ssize(tk::item(fifo, index));
        set_item(fifo, index, py::int_(std::max<Py_ssize_t>(0, read - drop)));
    }
}

}  // namespace

namespace events {

void store_event(py::handle self, Py_ssize_t index, py::handle port, py::handle event,
                 py::handle dioEvent, py::handle size) {
    py::object collections = get(self, "_eventCollections"_n);
    if (!tk::truthy(collections)) {
        collections = filled(num_ports(self), py::none());
        set(self, "_eventCollections"_n, collections);
    }
    py::object fifo = get(self, "eventCollectionFifo"_n);
    if (!tk::truthy(fifo)) {
        fifo = filled(num_ports(self), tk::integer<0>());
        set(self, "eventCollectionFifo"_n, fifo);
    }
    py::object coll = tk::item(collections, index);
    if (coll.is_none()) {
        coll = py::list();
        set_item(collections, index, coll);
    }
    py::object order = get(self, "eventCollectionOrder"_n);
    py::tuple entry = py::make_tuple(event, dioEvent);
    if (PyList_CheckExact(coll.ptr())) {
        if (PyList_Append(coll.ptr(), entry.ptr()) < 0)
            throw py::error_already_set();
    } else {
        tk::call_method(coll, "append"_n, entry);
    }
    tk::call_method(order, "append"_n, port);
    Py_ssize_t n = tk::length(coll);
    bool over;
    if (PyLong_CheckExact(size.ptr())) {
        int overflow = 0;
        long long capacity = PyLong_AsLongLongAndOverflow(size.ptr(), &overflow);
        over = overflow == 0 ? n > capacity : overflow < 0;
    } else {
        over = tk::compare(py::int_(n), size, Py_GT);
    }
    if (!over)
        return;
    if (PySequence_DelItem(coll.ptr(), 0) < 0)
        throw py::error_already_set();
    tk::call_method(order, "remove"_n, port);
    if (index < tk::length(fifo)) {
        Py_ssize_t read = as_ssize(tk::item(fifo, index));
        if (read > 0)
            set_item(fifo, index, py::int_(read - 1));
    }
}

}  // namespace events

namespace IoddMasterDriver {

py::object getEventCallback(py::handle self, py::handle port) {
    events::Held hold(self);
    py::object entry;
    if (port.is_none()) {
        entry = get(self, "_eventCallback"_n);
    } else {
        py::object callbacks = get(self, "_eventCallbacks"_n);
        if (!tk::truthy(callbacks))
            return py::none();
        entry = tk::item(callbacks, events::port_index(port, tk::length(callbacks)));
    }
    if (entry.is_none())
        return py::none();
    return tk::item(entry, 0);
}

py::object setEventCallback(py::handle self, py::handle port, py::handle callback,
                            py::handle iodd) {
    events::Held hold(self);
    tk::call_method(self, "_setEventCallback"_n, port, callback, iodd);
    tk::call_method(self, "_setupEventTimer"_n);
    return py::none();
}

py::object _setEventCallback(py::handle self, py::handle port, py::handle callback,
                             py::handle iodd) {
    py::object entry =
        callback.is_none() ? py::object(py::none()) : py::object(py::make_tuple(callback, iodd));
    if (port.is_none()) {
        set(self, "_eventCallback"_n, entry);
        events::clear_faults(self);
        return py::none();
    }
    if (!callback.is_none() && !PyCallable_Check(callback.ptr()))
        tk::raise_builtin(PyExc_TypeError, "Not a callable");
    py::object callbacks = get(self, "_eventCallbacks"_n);
    if (callbacks.is_none()) {
        callbacks = py::list();
        set(self, "_eventCallbacks"_n, callbacks);
    }
    // Sized by the port count known now; a list made before the ports were
    // counted grows to it.
    devices::ensure_len(callbacks, num_ports(self), py::none());
    set_item(callbacks, events::port_index(port, tk::length(callbacks)), entry);
    events::clear_faults(self);
    return py::none();
}

py::object getEventCollectionSize(py::handle self, py::handle port) {
    events::Held hold(self);
    py::object size = tk::call_method(self, "_getEventCollectionSize"_n, port);
    // The stored list stays the master's own.
    if (PyList_Check(size.ptr()))
        return tk::steal(PySequence_List(size.ptr()));
    return size;
}

py::object _getEventCollectionSize(py::handle self, py::handle port) {
    py::object sizes = get(self, "_eventCollectionSizes"_n);
    if (!port.is_none() && events::is_list(sizes))
        return tk::item(sizes, events::port_index(port, tk::length(sizes)));
    return sizes;
}

py::object setEventCollectionSize(py::handle self, py::handle port, py::handle size) {
    events::Held hold(self);
    tk::call_method(self, "_setEventCollectionSize"_n, port, size);
    tk::call_method(self, "_setupEventTimer"_n);
    return py::none();
}

py::object _setEventCollectionSize(py::handle self, py::handle port, py::handle size) {
    py::object old = tk::call_method(self, "_getEventCollectionSize"_n, port);
    bool per_port = port.is_none() && events::is_list(size);
    py::object value;
    if (per_port) {
        py::list sizes;
        for (py::handle s : size)
            sizes.append(tk::steal(PyNumber_Long(s.ptr())));
        value = sizes;
    } else {
        value = tk::steal(PyNumber_Long(size.ptr()));
    }

    if (port.is_none()) {
        set(self, "_eventCollectionSizes"_n, value);
    } else if (tk::compare(value, old, Py_NE)) {
        py::object sizes = get(self, "_eventCollectionSizes"_n);
        py::list stored = events::is_list(sizes) ? py::list(tk::steal(PySequence_List(sizes.ptr())))
                                                 : filled(num_ports(self), sizes);
        // Checked before anything is stored.
        Py_ssize_t index = events::port_index(port, tk::length(stored));
        set_item(stored, index, value);
        set(self, "_eventCollectionSizes"_n, stored);
    }

    py::object collections = get(self, "_eventCollections"_n);
    if (!tk::truthy(collections))
        return py::none();
    if (port.is_none()) {
        Py_ssize_t n = num_ports(self);
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::object capacity = per_port ? tk::item(value, i) : value;
            trim_port(self, collections, i, py::int_(i), capacity);
        }
    } else {
        // The given port to its own new capacity.
        trim_port(self, collections, events::port_index(port, tk::length(collections)), port,
                  value);
    }
    return py::none();
}

py::object popEventFifo(py::handle self, py::handle port) {
    events::Held hold(self);
    py::object none = py::none();
    py::object fifo = get(self, "eventCollectionFifo"_n);
    if (!tk::truthy(fifo))
        return triple(none, none, none);
    py::object collections = get(self, "_eventCollections"_n);
    Py_ssize_t slots = tk::truthy(collections) ? tk::length(collections) : 0;

    // The port's next unread entry, taken: (event, dioEvent), or null.
    auto take = [&](Py_ssize_t index) -> py::object {
        if (index >= slots)
            return py::object();
        py::object coll = tk::item(collections, index);
        if (!tk::truthy(coll))
            return py::object();
        Py_ssize_t read = as_ssize(tk::item(fifo, index));
        if (read >= tk::length(coll))
            return py::object();
        set_item(fifo, index, py::int_(read + 1));
        return tk::item(coll, read);
    };

    if (!port.is_none()) {
        py::object entry = take(events::port_index(port, tk::length(fifo)));
        if (!entry)
            return triple(port, none, none);
        auto [event, dio] = tk::unpack_pair(entry);
        return triple(port, event, dio);
    }
    Py_ssize_t positions = tk::length(fifo);
    for (py::handle p : get(self, "eventCollectionOrder"_n)) {
        py::object entry = take(events::port_index(p, positions));
        if (entry) {
            auto [event, dio] = tk::unpack_pair(entry);
            return triple(p, event, dio);
        }
    }
    return triple(none, none, none);
}

py::object getEventCollection(py::handle self, py::handle port) {
    events::Held hold(self);
    py::object collections = get(self, "_eventCollections"_n);
    if (!tk::truthy(collections))
        return py::list();
    Py_ssize_t slots = tk::length(collections);
    if (!port.is_none()) {
        py::object coll = tk::item(collections, events::port_index(port, slots));
        if (coll.is_none())
            return py::list();
        return tk::steal(PySequence_List(coll.ptr()));
    }
    py::list out;
    std::vector<Py_ssize_t> next(static_cast<std::size_t>(slots), 0);
    for (py::handle p : get(self, "eventCollectionOrder"_n)) {
        Py_ssize_t index = events::port_index(p, slots);
        py::object entry =
            tk::item(tk::item(collections, index), next[static_cast<std::size_t>(index)]++);
        auto [event, dio] = tk::unpack_pair(entry);
        out.append(triple(p, event, dio));
    }
    return out;
}

py::object clearEventCollection(py::handle self, py::handle port) {
    events::Held hold(self);
    py::object fifo = get(self, "eventCollectionFifo"_n);
    if (tk::truthy(fifo)) {
        if (port.is_none())
            set(self, "eventCollectionFifo"_n, py::none());
        else
            set_item(fifo, events::port_index(port, tk::length(fifo)), tk::integer<0>());
    }
    py::object collections = get(self, "_eventCollections"_n);
    if (!tk::truthy(collections))
        return py::none();
    py::object order = get(self, "eventCollectionOrder"_n);
    if (port.is_none()) {
        set(self, "_eventCollections"_n, py::none());
        tk::call_method(order, "clear"_n);
        return py::none();
    }
    py::object coll = tk::item(collections, events::port_index(port, tk::length(collections)));
    if (coll.is_none())
        return py::none();
    Py_ssize_t n = tk::length(coll);
    if (n > 0) {
        if (PySequence_DelSlice(coll.ptr(), 0, n) < 0)
            throw py::error_already_set();
        events::remove_first(order, port, n);
    }
    return py::none();
}

py::object updateEventSettings(py::handle self, py::handle port, py::handle period,
                               py::handle collectionSize, py::handle callback, py::handle iodd) {
    if (period.is_none() && collectionSize.is_none() && callback.is_none())
        return py::none();
    events::Held hold(self);
    if (!period.is_none()) {
        py::object value = tk::call_method(self, "_setEventCheckPeriod"_n, period);
        tk::call_method(self, "_stopEventTimer"_n);
        set(self, "_eventCheckPeriod"_n, value);
    }
    try {
        if (!collectionSize.is_none())
            tk::call_method(self, "_setEventCollectionSize"_n, port, collectionSize);
        if (!callback.is_none())
            tk::call_method(self, "_setEventCallback"_n, port, callback, iodd);
    } catch (py::error_already_set&) {
        // Polling goes on with the settings stored so far; the caller gets
        // the first failure.
        if (!period.is_none()) {
            tk::quietly([&] { tk::call_method(self, "_setupEventTimer"_n); });
        }
        throw;
    }
    tk::call_method(self, "_setupEventTimer"_n);
    return py::none();
}

py::object _addEventOrder(py::handle self, py::handle port) {
    tk::call_method(get(self, "eventOrder"_n), "append"_n, port);
    return py::none();
}

py::object _removeEventOrder(py::handle self, py::handle port) {
    py::object order = get(self, "eventOrder"_n);
    if (port.is_none())
        return tk::call_method(order, "popleft"_n);
    tk::call_method(order, "remove"_n, port);
    return py::reinterpret_borrow<py::object>(port);
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
