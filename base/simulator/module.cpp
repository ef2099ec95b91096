// The _Mavvet module.
#include "toolkit/toolkit.h"

VELMORA_MODULE(_Mavvet, m) {
    (void)m;  // classes come with the driver framework
    pybind11::module_::import("velmora.base._KorrinBase");
}
