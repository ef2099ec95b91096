// Declaration of SimCommon, the common base of the device core and driver.
#include "simulator/device/sim_device.h"

namespace velmora::mavvet {

void define_sim_common(py::module_ m) {
    namespace body = SimCommon;
    tk::Class c(m, "SimCommon", {m.attr("Korrin")},
                "Common base of the simulated device driver and its core.");
    c.def_static("getBaseDriverType", {}, "The base driver class of the family, SimBaseDriver.",
                 tk::Fn<&body::getBaseDriverType>{});
    c.def_static("getMasterDriverType", {},
                 "The master driver class of the family, SimMasterDriver.",
                 tk::Fn<&body::getMasterDriverType>{});
    c.def_static(
        "convertPdInRaw", {"pdIn"},
        "Process data in given as a list of values, turned into the raw bytes of one sample.",
        tk::Fn<&body::convertPdInRaw>{});
    c.finish();
}

}  // namespace velmora::mavvet
