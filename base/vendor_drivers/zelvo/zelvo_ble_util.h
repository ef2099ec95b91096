// Helpers of the Zelvo Bluetooth LE bodies: bleak through the module
// attributes of the transport, the characteristics, the coroutines of
// hybrid members, work in a worker thread, and locks of the shared loop.
// Every await of a client goes through the transport's bound
// (korrin::ble::on_link, korrin::ble::connecting of ble_client.h).
#pragma once

#include "driver_base/transports/ble/ble_client.h"
#include "vendor_drivers/replies.h"
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_ble.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

namespace velmora::vendor::zelvobleutil {

// An attribute of _KorrinBase looked up when an operation runs: BleakClient,
// BleakError, ... (tests replace them).
inline py::object korrin_base(py::handle name) {
    return tk::sysattr("velmora.base._KorrinBase"_n, name);
}

// ZelvoBleBaseDriver.RW_UUID and R_PD_IN_UUID, read from the class.
inline py::object rw_uuid() { return tk::get(attr<"ZelvoBleBaseDriver">(), "RW_UUID"_n); }
inline py::object pd_uuid() { return tk::get(attr<"ZelvoBleBaseDriver">(), "R_PD_IN_UUID"_n); }

// The client of the master's link; a master without one is not connected.
py::object client_of(py::handle self);

// The coroutine of a member that hybrid_method wraps, on whichever thread
// this runs: its wrapped coroutine function, called directly.
template <class... A>
py::object coroutine(py::handle self, py::handle name, const A&... args) {
    py::object member = tk::get(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()))), name);
    if (py::object inner = tk::optional_attr(member, "__wrapped__"_n))
        return tk::call(inner, self, args...);
    return tk::call_method(self, name, args...);
}

// The awaitable of call() on a worker thread of the running loop's default
// executor, as asyncio.to_thread runs it; once the interpreter has shut its
// thread pools down (a close at its exit), on a thread of its own.
py::object run_off_loop(py::handle call);

// asyncio.to_thread(fn, *args): a blocking step off the loop thread, in the
// caller's context, also at the interpreter's exit.
template <class... A>
py::object to_thread(py::handle fn, const A&... args) {
    py::object context = tk::call(tk::sysattr("contextvars"_n, "copy_context"_n));
    py::object call =
        tk::call(tk::sysattr("functools"_n, "partial"_n), tk::get(context, "run"_n), fn, args...);
    return run_off_loop(call);
}

using zelvoutil::on_loop_thread;

// Releases an asyncio lock (acquired by awaiting its acquire()) when the
// scope ends, also when a coroutine is cancelled or closed.
using zelvoutil::Release;

// At most this many reply notifications wait for a command.
inline py::handle kReplyQueue() { return tk::integer<16>(); }

// The reply record of the master's command channel (vendor_drivers/replies.h),
// `keep` holding it for the call; a link of another client starts a clean one.
replies::Record& replies_of(py::handle self, py::object& keep, py::handle client);

// The stream time: 250 ms steps; the skip count after a kept sample.
py::object stream_skip(py::handle sampleTimeMs);

}  // namespace velmora::vendor::zelvobleutil
