// The _Mavvet module: imports, then the eight classes in order.
#include "simulator/mavvet.h"

VELMORA_MODULE(_Mavvet, m) {
    using namespace velmora::mavvet;
    m.doc() =
        "Simulator of the velmora IO-Link driver layer, no hardware needed: simulated masters "
        "(SimBaseDriver, SimMasterDriver) and simulated devices (Sim) built from an IODD object. "
        "The API object must be set first (Pellisk.CommonDriverManager.iodd); see the README's "
        "quick start.";
    imports(m);
    define_sim_base_driver(m);
    define_sim_master_common(m);
    define_sim_master_core(m);
    define_sim_master_driver(m);
    define_sim_data(m);
    define_sim_common(m);
    define_sim_core(m);
    define_sim(m);
}
