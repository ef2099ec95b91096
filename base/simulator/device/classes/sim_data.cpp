// Declaration of SimData, the reader handed to the block-parameter check.
#include "simulator/device/sim_device.h"

namespace velmora::mavvet {

void define_sim_data(py::module_ m) {
    namespace body = SimData;
    tk::Class c(m, "SimData", {}, "Simulation data reader.");
    c.def("__init__", {"self", "simdrv", "blockdata"}, tk::Fn<&body::init>{});
    c.def("read", {"self", "var", tk::arg("subIdx") = 0},
          "Read a variable by name or index from the block data under check, decoded.",
          tk::Fn<&body::read>{});
    c.def("readRaw", {"self", tk::arg("index") = "??", tk::arg("subIdx") = 0},
          "Read a variable's raw bytes by index from the block data under check.",
          tk::Fn<&body::readRaw>{});
    c.def("help", {"self", tk::arg("name") = "?", tk::arg("subIdx") = 0, tk::arg("doPrint") = true},
          "Describe the variables of the device (print when doPrint is true) and return the text.",
          tk::Fn<&body::help>{});
    c.finish();
}

}  // namespace velmora::mavvet
