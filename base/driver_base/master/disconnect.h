// A master's disconnect, the frame every family shares:
//   - the refusals, before anything changes: a master not connected
//     ("Master <address> already disconnected."; run all the same when the
//     registry's own removal calls it, removeDriverOrigin), then devices open
//     without force (the check-only pass of _disconnectMaster);
//   - for the rest, a teardown naming the master and what the family gives
//     (its line, the base driver with the master's address): what other
//     threads start on them ends at once, and a master that answers none of
//     this thread's last requests is sent nothing more;
//   - the steps, each run whatever the ones before raised: the family's wake
//     of the exchange under way, _disconnectDefault, the family's own
//     closing, _disconnectMaster, the family's steps after it;
//   - the first error raised last.
// A family fills in only what it has; every hook of DisconnectSteps left out
// does nothing. Header only: the transports, the simulator and the vendor
// families share it.
//
//   struct TcpSteps : korrin::master::DisconnectSteps {
//       py::object sock;
//       void name(const Disconnect& d, tk::Teardown& torn) { ... }
//       void wake(const Disconnect& d) { ... }
//       void close(const Disconnect& d, tk::Steps& steps) { steps.run([&] { ... }); }
//   };
//   return korrin::master::disconnect({self, options, force, removeDriverOrigin, check},
//                                     TcpSteps{});
#pragma once

#include "toolkit/blocking.h"
#include "toolkit/toolkit.h"

namespace velmora::korrin::master {

namespace py = pybind11;
using namespace tk::literals;

// The arguments of a master's disconnect, and whether the master counted as
// connected as it began.
struct Disconnect {
    py::handle self, options, force, removeDriverOrigin, check;
    bool connected = false;
};

// DriverException "Master <address> already disconnected.".
[[noreturn]] inline void already_disconnected(py::handle self) {
    tk::raise_pellisk<"DriverException">(tk::concat(
        {"Master "_n, tk::str_of(tk::get(self, "address"_n)), " already disconnected."_n}));
}

// The first refusal: a master not connected, unless the registry's own
// removal calls the disconnect (removeDriverOrigin).
inline void refuse_if_disconnected(py::handle self, bool connected, py::handle removeDriverOrigin) {
    if (!connected && !tk::truthy(removeDriverOrigin))
        already_disconnected(self);
}

// IoddMasterDriver._disconnectMaster, the base's own (no override).
inline py::object disconnect_master() {
    return tk::get(tk::sysattr("velmora.base._KorrinBase"_n, "IoddMasterDriver"_n),
                   "_disconnectMaster"_n);
}

// What a family fills in; a family's struct derives from this one and hides
// the hooks it has.
struct DisconnectSteps {
    // Whether the master counts as connected.
    bool connected(py::handle self) { return tk::truthy(tk::call_method(self, "connected"_n)); }
    // The first refusal.
    void refuse(const Disconnect& d) {
        refuse_if_disconnected(d.self, d.connected, d.removeDriverOrigin);
    }
    // Names the master's lines in the teardown, besides the master.
    void name(const Disconnect&, tk::Teardown&) {}
    // Wakes or cuts the exchange under way, the first step.
    void wake(const Disconnect&) {}
    // The family's own closing, steps run before _disconnectMaster.
    void close(const Disconnect&, tk::Steps&) {}
    // Steps run after _disconnectMaster.
    void after(const Disconnect&, tk::Steps&) {}
};

// The refusals alone: nothing has changed when they raise.
template <class Family>
void refuse_disconnect(Disconnect& d, Family& family) {
    d.connected = family.connected(d.self);
    family.refuse(d);
    tk::call(disconnect_master(), d.self, d.options, d.force, Py_False, Py_True);
}

inline void refuse_disconnect(Disconnect d) {
    DisconnectSteps steps;
    refuse_disconnect(d, steps);
}

template <class Family>
py::object disconnect(Disconnect d, Family family) {
    refuse_disconnect(d, family);
    tk::Teardown torn{d.self};
    family.name(d, torn);
    tk::Steps steps;
    steps.run([&] { family.wake(d); });
    steps.run(
        [&] { tk::call_method(d.self, "_disconnectDefault"_n, Py_None, d.options, d.check); });
    family.close(d, steps);
    steps.run([&] {
        tk::call(disconnect_master(), d.self, d.options, d.force, d.removeDriverOrigin, Py_False);
    });
    family.after(d, steps);
    steps.rethrow();
    return py::none();
}

}  // namespace velmora::korrin::master
