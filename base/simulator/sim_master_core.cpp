// Simulated master core: the static members.
#include "simulator/sim_master.h"

namespace velmora::mavvet {
namespace SimMasterCore {

// Accepts a str in any letter case and returns None, not the normalised text: "tmg" passes, but a
// caller that needs "TMG" must upper-case it itself. Anything that is not a str, None included,
// skips the comparison and ends in the ValueError.
py::object checkMasterEventMode(py::handle mode) {
    if (PyUnicode_Check(mode.ptr())) {
        py::object upper = call(mode, tk::name<"upper">());
        for (py::handle valid : {tk::name<"TMG">(), tk::name<"IFM">(), tk::name<"STD">()})
            if (tk::compare(upper, valid, Py_EQ))
                return py::none();
    }
    // The message is built from the mode as it was passed, not from the upper-cased copy.
    py::str message = concat({tk::name<"Invalid simulation master event mode: ">(), text(mode)});
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    throw py::error_already_set();
}

// Converts as Python's int() does: the text "12" gives 12, and 3.9 is cut to 3.
py::object _intVal(py::handle val) { return tk::steal(PyNumber_Long(val.ptr())); }

// Gives one unsigned byte, so the value must lie in 0 to 255: 7 or "7" becomes b'\x07', while 256
// and -1 make to_bytes raise OverflowError. With a single byte the "big" order has no effect on
// the result.
py::object _intBytesVal(py::handle val) {
    py::object number = _intVal(val);
    return call(number, tk::name<"to_bytes">(), tk::integer<1>(), tk::name<"big">());
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
