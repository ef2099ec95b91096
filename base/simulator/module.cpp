// The _Mavvet module: imports, then the eight classes in order.
#include "simulator/mavvet.h"

VELMORA_MODULE(_Mavvet, m) {
    using namespace velmora::mavvet;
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
