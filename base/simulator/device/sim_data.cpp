// SimData: the buffered records of a block download, read through the IODD
// object of the device they were written to.
#include "simulator/device/sim_device.h"

namespace velmora::mavvet::SimData {

void init(py::handle self, py::handle simdrv, py::handle blockdata) {
    set(self, "_ioc"_n, get(simdrv, "iodd"_n));
    set(self, "_blockdata"_n, blockdata);  // the very dictionary, not a copy
}

py::object read(py::handle self, py::handle var, py::handle subIdx) {
    return tk::call_method(get(self, "_ioc"_n), "_readEx"_n, var, subIdx,
                           get(self, "_blockdata"_n));
}

py::object readRaw(py::handle self, py::handle index, py::handle subIdx) {
    return tk::call_method(get(self, "_ioc"_n), "_readRawEx"_n, index, subIdx,
                           get(self, "_blockdata"_n));
}

py::object help(py::handle self, py::handle name, py::handle subIdx, py::handle doPrint) {
    return tk::call_method(get(self, "_ioc"_n), "help"_n, name, subIdx, doPrint);
}

}  // namespace velmora::mavvet::SimData
