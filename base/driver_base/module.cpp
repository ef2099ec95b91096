// The _KorrinBase module.
#include "toolkit/toolkit.h"

VELMORA_MODULE(_KorrinBase, m) {
    (void)m;  // classes come with the driver framework
    pybind11::module_::import("velmora.base.Pellisk");
}
