// Declaration of SimMasterCommon: the master-side ISDU error table and the
// static members.
#include "simulator/master/sim_master.h"

namespace velmora::mavvet {

void define_sim_master_common(py::module_ m) {
    namespace body = SimMasterCommon;
    tk::Class c(m, "SimMasterCommon", {m.attr("IoddMasterDriver")}, "Simulation master common");
    // The very table object, looked up once.
    c.attr("isduErrorsDef", m.attr("CommonMasterDriver").attr("_isduErrors")[py::str("STD")]);
    c.def_static("getBaseDriverType", {}, "The base driver class of the family, SimBaseDriver.",
                 tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getDriverType", {}, "The device driver class of the family, Sim.",
                 tk::Fn<&body::getDriverType>{});
    c.def_static("driverName", {}, "The family name \"Sim\".", tk::Fn<&body::driverName>{});
    c.def_static(
        "multiDataCapabilities", {},
        "The multi-data operations the simulated master offers (MultiDataCapabilities members).",
        tk::Fn<&body::multiDataCapabilities>{});
    c.finish();
}

}  // namespace velmora::mavvet
