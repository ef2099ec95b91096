// Declaration of SimMasterCommon: the master-side ISDU error table and the
// static members.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {

void define_sim_master_common(py::module_ m) {
    namespace body = SimMasterCommon;
    tk::Class c(m, "SimMasterCommon", {m.attr("IoddMasterDriver")}, "Simulation master common");
    // The very table object, looked up once.
    c.attr("isduErrorsDef", m.attr("CommonMasterDriver").attr("_isduErrors")[py::str("STD")]);
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, tk::Fn<&body::getDriverType>{});
    c.def_static("driverName", {}, tk::Fn<&body::driverName>{});
    c.def_static("multiDataCapabilities", {}, tk::Fn<&body::multiDataCapabilities>{});
    c.finish();
}

}  // namespace velmora::mavvet
