// A disconnect's wait for a running event-polling pass (`_eventTimerCbActive`),
// at most 3.5 s, looking every 10 ms, so that it ends with the pass. Header
// only: the master's disconnect and the ifm-IP device's share it.
//
//   korrin::events::await_pass(master);        // the master's: no lock held
//   tk::Hold hold(lock);                       // the ifm-IP device's
//   korrin::events::await_pass(master, lock);  // no pass runs now, lock held
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::events {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

inline constexpr double kPassWaitStep = 0.01;
inline constexpr int kPassWaitSteps = 350;  // 3.5 s in all

// With `lock` (the master's _threadLock, held by the caller) it is let go
// while the wait pauses, since the pass takes it for each event and at its
// end, and held again to look; without one nothing is taken, so a callback
// that keeps the lock does not hold the wait past its 3.5 s. A pass still
// running after 3.5 s is no longer waited for.
inline void await_pass(py::handle master, py::handle lock = py::handle()) {
    static PyObject* step = PyFloat_FromDouble(kPassWaitStep);
    for (int i = 0; i < kPassWaitSteps; ++i) {
        if (!tk::truthy(tk::get(master, "_eventTimerCbActive"_n)))
            return;
        if (!lock) {
            tk::sleep(py::handle(step));
            continue;
        }
        tk::release(lock);
        try {
            tk::sleep(py::handle(step));
        } catch (...) {
            tk::acquire(lock);
            throw;
        }
        tk::acquire(lock);
    }
}

}  // namespace velmora::korrin::events
