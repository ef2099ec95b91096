// The _Korrin module.
#include "toolkit/toolkit.h"

VELMORA_MODULE(_Korrin, m) {
    (void)m;  // classes come with the driver framework
    pybind11::module_::import("velmora.base._KorrinBase");
    pybind11::module_::import("velmora.base.Pellisk");
    pybind11::module_::import("velmora.base._Mavvet");
}
