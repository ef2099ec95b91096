// Declaration of CommonDrv: class data and members in definition order.
#include "driver_base/korrin_base.h"
#include "driver_base/devices/device.h"

namespace velmora::korrin {

void define_common_drv(py::module_ m) {
    namespace body = CommonDrv;
    tk::Class c(m, "CommonDrv", {m.attr("Korrin")}, "Common driver.");
    c.def("hasIolink", {"self", tk::arg("diag") = false}, tk::Fn<&body::hasIolink>{});
    c.def("readProcessData", {"self"}, tk::Fn<&body::readProcessData>{});
    c.def("writeProcessData", {"self", "pdOut"}, tk::Fn<&body::writeProcessData>{});
    c.def("transferProcessData", {"self", "pdOut"}, tk::Fn<&body::transferProcessData>{});
    c.def("getWriteProcessData", {"self"}, tk::Fn<&body::getWriteProcessData>{});
    c.finish();
}

}  // namespace velmora::korrin
