// A disconnect's wait for a running event-polling pass (`_eventTimerCbActive`),
// at most 3.5 s. It looks every 10 ms and lets go of the master's lock while
// it pauses: the pass takes that lock for each event and at its end, so it
// can end, and the wait ends with it. Header only: the master's disconnect
// and the ifm-IP device's share it.
//
//   tk::Hold hold(lock);                 // the master's _threadLock
//   korrin::events::await_pass(master, lock);
//   ...                                  // no pass runs now, lock held
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::events {

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

inline constexpr double kPassWaitStep = 0.01;
inline constexpr int kPassWaitSteps = 350;  // 3.5 s in all

// Called and returns with `lock` held; a pass that is still running after
// 3.5 s is no longer waited for.
inline void await_pass(py::handle master, py::handle lock) {
    static PyObject* step = PyFloat_FromDouble(kPassWaitStep);
    for (int i = 0; i < kPassWaitSteps; ++i) {
        if (!tk::truthy(tk::get(master, "_eventTimerCbActive"_n)))
            return;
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
