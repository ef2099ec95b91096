// Declaration of SimCommon, the common base of the device core and driver.
#include "simulator/device/sim_device.h"

namespace velmora::mavvet {

void define_sim_common(py::module_ m) {
    namespace body = SimCommon;
    tk::Class c(m, "SimCommon", {m.attr("Korrin")});
    c.def_static("getBaseDriverType", {}, tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {}, tk::Fn<&body::getMasterDriverType>{});
    c.def_static("convertPdInRaw", {"pdIn"}, tk::Fn<&body::convertPdInRaw>{});
    c.finish();
}

}  // namespace velmora::mavvet
