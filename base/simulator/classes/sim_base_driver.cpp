// Declaration of SimBaseDriver: class data and the static members of the
// module definition.
#include "simulator/sim_master.h"

namespace velmora::mavvet {

void define_sim_base_driver(py::module_ m) {
    namespace body = SimBaseDriver;
    tk::Class c(m, "SimBaseDriver", {m.attr("IoddBaseDriver")}, "IODD simulation base driver.");
    c.attr("_masterSerial", py::int_(0));
    c.def_static("driverName", {}, nullptr, tk::Fn<&body::driverName>{});
    c.def_static("getMasterDriverType", {}, nullptr, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("exist", {tk::arg("searchPaths") = py::none()}, nullptr, tk::Fn<&body::exist>{});
    c.finish();
}

}  // namespace velmora::mavvet
