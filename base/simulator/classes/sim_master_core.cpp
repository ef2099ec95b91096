// Declaration of SimMasterCore: the static members of the module definition.
#include "simulator/sim_master.h"

namespace velmora::mavvet {

void define_sim_master_core(py::module_ m) {
    namespace body = SimMasterCore;
    tk::Class c(m, "SimMasterCore", {m.attr("SimMasterCommon")}, "IODD simulation master core.");
    c.def_static("checkMasterEventMode", {"mode"}, nullptr,
                 tk::Fn<&body::checkMasterEventMode>{});
    c.def_static("_intVal", {"val"}, nullptr, tk::Fn<&body::_intVal>{});
    c.def_static("_intBytesVal", {"val"}, nullptr, tk::Fn<&body::_intBytesVal>{});
    c.finish();
}

}  // namespace velmora::mavvet
