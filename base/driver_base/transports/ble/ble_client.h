// Every await of a Bluetooth LE client bounded by the family's time-out.
// Header only: the families of _Korrin await their clients with it too.
//   py::object stop = ble::on_link(master, tk::call_method(client, "stop_notify"_n, uuid));
//   co_await stop;      // TimeoutError once the link's time-out has passed
#pragma once

#include "driver_base/transports/ble/codec/ble_plan.h"
#include "toolkit/toolkit.h"

#include <optional>

namespace velmora::korrin::ble {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

namespace detail {

// The body of within(): the awaitable awaited under asyncio.timeout(seconds).
// Once the time has passed the operation is cancelled where it waits and
// TimeoutError raised from the cancellation; a cancellation from elsewhere
// stays one (asyncio.wait_for of 3.11 may take it for the operation's end).
inline tk::Coro timed(py::handle awaitable, py::handle seconds) {
    py::object limit = tk::call(tk::sysattr("asyncio"_n, "timeout"_n), seconds);
    py::object entered = tk::call_method(limit, "__aenter__"_n);
    co_await entered;
    py::object result;
    std::optional<py::error_already_set> failure;
    try {
        result = co_await awaitable;
    } catch (py::error_already_set& e) {
        failure = std::move(e);
    }
    if (failure) {
        py::handle trace = Py_None;
        if (failure->trace())
            trace = failure->trace();
        py::object exited =
            tk::call_method(limit, "__aexit__"_n, failure->type(), failure->value(), trace);
        co_await exited;  // TimeoutError once the time has passed
        throw std::move(*failure);
    }
    py::handle none = Py_None;
    py::object exited = tk::call_method(limit, "__aexit__"_n, none, none, none);
    co_await exited;
    co_return result;
}

}  // namespace detail

// `awaitable` bounded: awaited for at most `seconds` (None: no limit), then
// cancelled where it waits, so nothing of it is left running, and
// TimeoutError raised.
inline py::object within(py::handle awaitable, py::handle seconds) {
    static py::handle fn = tk::function("velmora.base._KorrinBase", "ble.within", "within",
                                        {"awaitable", "seconds"}, nullptr, tk::Fn<&detail::timed>{})
                               .release();
    return tk::call(fn, awaitable, seconds);
}

// The time-out of one operation on the master's link: its base driver's
// _bleTimeout (option "timeout"), as it stands.
inline py::object link_timeout(py::handle master) {
    return tk::get(tk::get(master, "baseDrv"_n), "_bleTimeout"_n);
}

// The connection time-out: the larger of the base driver's _discoverTimeout
// and the master's _minConnectTimeout, read anew at each call.
inline double connect_timeout(py::handle master) {
    auto seconds = [](py::handle value) {
        double v = PyFloat_AsDouble(value.ptr());
        if (v == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        return v;
    };
    double discover = seconds(tk::get(tk::get(master, "baseDrv"_n), "_discoverTimeout"_n));
    return velmora::ble::connect_timeout(discover,
                                         seconds(tk::get(master, "_minConnectTimeout"_n)));
}

// An operation of a client of the master (a GATT read or write, a start or
// stop of notifications, the disconnect), bounded by the link's time-out.
inline py::object on_link(py::handle master, py::handle awaitable) {
    return within(awaitable, link_timeout(master));
}

// The client's connect, bounded by the connection time-out.
inline py::object connecting(py::handle master, py::handle awaitable) {
    return within(awaitable, py::float_(connect_timeout(master)));
}

}  // namespace velmora::korrin::ble
