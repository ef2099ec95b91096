// Declaration of CommonDrv: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_common_drv(py::module_ m) {
    namespace body = CommonDrv;
    tk::Class c(m, "CommonDrv", {m.attr("Korrin")}, "Common driver.");
    c.def("hasIolink", {"self", tk::arg("diag") = false},
          "The IO-Link state of the port: -1 not connected, 0 no IO-Link, 1 preoperate, 2 operate.",
          tk::Fn<&body::hasIolink>{});
    c.def("readProcessData", {"self"}, "Read the process data in (bytes).",
          tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, "Write the process data out (bytes).",
          tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"},
          "Write the process data out, then read the process data in.",
          tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self"}, "The process data out currently set.",
          tk::Fn<&body::getWriteProcessData>{});
    c.finish();
}

}  // namespace velmora::korrin
