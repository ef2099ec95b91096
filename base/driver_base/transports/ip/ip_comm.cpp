// IpCommDriver: event buffers, event counters and device status of the
// masters of an IP base driver, each keyed by master address.
#include "driver_base/transports/ip/ip.h"

#include "driver_base/transports/ip/ip_util.h"

namespace velmora::korrin {

using namespace ip;

namespace {

// table[key], made an empty dictionary first when missing.
py::object entry(py::handle table, py::handle key) {
    if (py::object value = tk::optional_item(table, key))
        return value;
    py::dict fresh;
    tk::set_item(table, key, fresh);
    return fresh;
}

py::object new_deque() { return attr("deque")(); }

// The flag of one port in table[address], or `otherwise` when there is none.
py::object port_flag(py::handle table, py::handle address, py::handle port, py::handle otherwise) {
    py::object flags = tk::optional_item(table, address);
    if (!flags)
        return py::reinterpret_borrow<py::object>(otherwise);
    py::object flag = tk::optional_item(flags, port);
    return flag ? flag : py::reinterpret_borrow<py::object>(otherwise);
}

bool has_events(py::handle events, py::handle port) {
    py::object fifo = tk::optional_item(events, port);
    return fifo && tk::truthy(fifo);
}

py::object master_state_rule(py::handle self, py::handle rule, py::handle mode, py::handle code,
                             py::handle instance, py::handle address, py::handle port) {
    py::object wrong = py::reinterpret_borrow<py::object>(get(self, "_wrongDevice"_n))[address];
    py::object lost = py::reinterpret_borrow<py::object>(get(self, "_lostDevice"_n))[address];
    return tk::call_method(attr("IoddMasterDriver"), rule, mode, code, instance, address, port,
                           wrong, lost);
}

}  // namespace

namespace IpCommDriver {

py::object init(py::handle self) {
    tk::call_method(attr("CommDriver"), "__init__"_n, self);
    set(self, "eventOrder"_n, py::dict());
    set(self, "_pdStreamBuffer"_n, py::dict());
    set(self, "_pdUnknownStreams"_n, py::dict());
    return py::none();
}

py::object hasConnectionError(py::handle self, py::handle address) {
    py::object flags = get(self, "_hasConnErr"_n);
    if (address.is_none() || !tk::truthy(address))
        return flags;
    py::object flag = tk::optional_item(flags, address);
    return flag ? flag : py::bool_(false);
}

py::object getLostDeviceInfo(py::handle self, py::handle address, py::handle port) {
    return port_flag(get(self, "_lostDevice"_n), address, port, Py_False);
}

py::object _getWrongDeviceInfo(py::handle self, py::handle address, py::handle port) {
    return port_flag(get(self, "_wrongDevice"_n), address, port, Py_None);
}

py::object clearStatus(py::handle self, py::handle address, py::handle port) {
    for (py::handle name : {"_lostDevice"_n, "_wrongDevice"_n}) {
        py::object flags = tk::optional_item(get(self, name), address);
        if (!flags || !tk::truthy(flags))
            continue;
        py::object flag = tk::optional_item(flags, port);
        if (flag && tk::truthy(flag))
            tk::set_item(flags, port, Py_False);
    }
    return py::none();
}

py::object _readEventBuffer(py::handle self, py::handle address, py::handle port) {
    tk::call_method(self, "_checkUpdateEvents"_n, address);
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object none = py::none();
    py::object selected = py::reinterpret_borrow<py::object>(port);
    py::object order = tk::optional_item(get(self, "eventOrder"_n), address);
    if (order && tk::truthy(order)) {
        if (selected.is_none())
            selected = tk::call_method(order, "popleft"_n);
        else if (tk::contains(order, selected))
            tk::call_method(order, "remove"_n, selected);
        else
            selected = none;
    }
    if (selected.is_none())
        return py::make_tuple(none, none);
    py::object events = tk::optional_item(get(self, "events"_n), address);
    py::object fifo = events ? tk::optional_item(events, selected) : py::object();
    if (!fifo || !tk::truthy(fifo))
        return py::make_tuple(none, none);
    return py::make_tuple(selected, tk::call_method(fifo, "popleft"_n));
}

py::object _getStatusEventAvailableFromBuffer(py::handle self, py::handle address, py::handle port,
                                              py::handle numPorts) {
    tk::call_method(self, "_checkUpdateEvents"_n, address);
    py::object lock = get(self, "_threadLock"_n);
    tk::Hold hold(lock);
    py::object events = tk::optional_item(get(self, "events"_n), address);
    if (!events)
        events = py::dict();
    if (!port.is_none())
        return py::bool_(has_events(events, port));
    long count = master::as_long(numPorts);
    py::list flags;
    for (long p = 0; p < count; ++p)
        flags.append(py::bool_(has_events(events, py::int_(p))));
    return flags;
}

py::object _processEvent(py::handle self, py::handle port, py::handle ret, py::handle address,
                         py::handle parseRawEvent, py::handle processMasterEvents,
                         py::handle store) {
    bool storing = tk::truthy(store);
    py::object none = py::none();
    py::object events = none, order = none;
    if (storing) {
        events = entry(get(self, "events"_n), address);
        py::object orders = get(self, "eventOrder"_n);
        order = tk::optional_item(orders, address);
        if (!order) {
            order = new_deque();
            tk::set_item(orders, address, order);
        }
    }
    py::object counters = entry(get(self, "eventCounters"_n), address);
    py::object wrong = get(self, "_wrongDevice"_n);
    if (!tk::optional_item(wrong, address)) {
        tk::set_item(wrong, address, py::dict());
        tk::set_item(get(self, "_lostDevice"_n), address, py::dict());
    }
    py::object hook = py::reinterpret_borrow<py::object>(processMasterEvents);
    if (hook.is_none() || !tk::truthy(hook))
        hook = get(self, "_processIpMasterTmgEventsState"_n);
    return tk::call_method(attr("CommDriver"), "_processEventEx"_n, port, ret, address, events,
                           order, counters, get(self, "_eventBufferSize"_n), parseRawEvent, hook,
                           store);
}

py::object _processIpMasterTmgEventsState(py::handle self, py::handle mode, py::handle code,
                                          py::handle instance, py::handle address,
                                          py::handle port) {
    return master_state_rule(self, "_processMasterTmgEventsState"_n, mode, code, instance, address,
                             port);
}

py::object _processIpMasterStdEventsState(py::handle self, py::handle mode, py::handle code,
                                          py::handle instance, py::handle address,
                                          py::handle port) {
    return master_state_rule(self, "_processMasterStdEventsState"_n, mode, code, instance, address,
                             port);
}

py::object _tryGetMasterInfo(py::handle self, py::handle addr) {
    try {
        py::object registry = master::registry();
        py::object drv;
        if (tk::truthy(tk::call_method(registry, "checkMasterDriver"_n, addr)))
            drv = tk::call_method(registry, "getMasterDriver"_n, addr);
        else
            drv = tk::call_method(self, "getMaster"_n, addr);
        return py::make_tuple(tk::call_method(drv, "getCachedMasterInfo"_n), py::none());
    } catch (py::error_already_set& e) {
        if (!e.matches(tk::pellisk("DriverException")))
            throw;
        py::object reason = tk::str_of(e.value());
        py::object message = py::reinterpret_borrow<py::object>("failed to read master"_n);
        if (tk::truthy(reason))
            message = tk::concat({message, " ("_n, reason, ")"_n});
        tk::call_method(tk::api_logger_strict(), "warning"_n, "%s: %s"_n, addr, message);
        return py::make_tuple(py::none(), tk::concat({"Error: "_n, message}));
    }
}

}  // namespace IpCommDriver

}  // namespace velmora::korrin
