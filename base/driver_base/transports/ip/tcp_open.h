// How a family's getMaster opens a master over TCP (Turck-IP, IQ2-IP): an
// operating-system error on the way (nothing listens, the host cannot be
// reached, a time-out, a name that does not resolve) is
// CouldNotOpenMasterException with that error's text, raised from it; any
// other error passes as it is. Header only: the families of _Korrin open
// their masters through it.
//
//   return korrin::ip::open_over_tcp([&] {
//       return tk::call(masterClass, self, target, opts, connect);
//   });
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::ip {

namespace py = pybind11;
namespace tk = velmora::tk;

template <class Open>
py::object open_over_tcp(Open&& open) {
    try {
        return open();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError))
            throw;
        tk::raise_from(
            tk::call(tk::pellisk<"CouldNotOpenMasterException">(), tk::str_of(e.value())),
            e.value());
    }
}

}  // namespace velmora::korrin::ip
