// Parameter lists that several classes of the four modules declare alike: the
// members of the master contract with the same parameters, defaults and order
// in every master family, and the device drivers' write. Header only; a class
// whose list differs keeps its own.
//
//   MasterDefaults d(m.attr("IoddMasterDriver"));
//   c.def("setPortConfig", korrin::master::set_port_config(d), tk::Fn<&body::setPortConfig>{});
#pragma once

#include "toolkit/toolkit.h"

namespace velmora::korrin::master {

namespace py = pybind11;
namespace tk = velmora::tk;

// The enum defaults of the port configuration, from IoddMasterDriver (or
// whatever holds its nested enums DataStorageCfg, IolVersion, InspectionLevel).
struct MasterDefaults {
    py::object dsDisabled, iol11, noCheck;
    MasterDefaults(py::handle dsDisabled, py::handle iol11, py::handle noCheck)
        : dsDisabled(tk::borrow(dsDisabled)),
          iol11(tk::borrow(iol11)),
          noCheck(tk::borrow(noCheck)) {}
};

// read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)
inline tk::Params read() {
    py::object none = py::none();
    return {"self",
            "port",
            "index",
            tk::arg("subIdx") = 0,
            tk::arg("stat") = none,
            tk::arg("iodd") = none,
            tk::arg("noLock") = false};
}

// write(self, port, index, subIdx, data, stat, iodd=None)
inline tk::Params write() {
    return {"self", "port", "index", "subIdx", "data", "stat", tk::arg("iodd") = py::none()};
}

// setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)
inline tk::Params set_data_storage() {
    return {"self",   "port",   "vid",
            "did",    "chksum", "indexList",
            "dsdata", "ds0",    tk::arg("iodd") = py::none()};
}

// setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32,
// dsCfg=DISABLED, iolVer=IOL_11, inspLevel=NO_CHECK, vid=0, did=0,
// lastPort=True, noLock=False), with check=True after noLock when `check`.
inline tk::Params set_port_config(const MasterDefaults& d, bool check) {
    py::object none = py::none();
    tk::Params params{"self",
                      "port",
                      tk::arg("pinCQ") = none,
                      tk::arg("pinDIO") = none,
                      tk::arg("inBytes") = 32,
                      tk::arg("outBytes") = 32,
                      tk::arg("dsCfg") = d.dsDisabled,
                      tk::arg("iolVer") = d.iol11,
                      tk::arg("inspLevel") = d.noCheck,
                      tk::arg("vid") = 0,
                      tk::arg("did") = 0,
                      tk::arg("lastPort") = true,
                      tk::arg("noLock") = false};
    if (check)
        params.push_back(tk::arg("check") = true);
    return params;
}

// _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DISABLED,
// outBytes=32, checkConn=False, noLock=False)
inline tk::Params check_and_reactivate_iolink_mode(py::handle dsDisabled) {
    return {"self",
            "port",
            "portMode",
            tk::arg("dsCfg") = dsDisabled,
            tk::arg("outBytes") = 32,
            tk::arg("checkConn") = false,
            tk::arg("noLock") = false};
}

// A device driver's write(self, index, subIdx, data, simAccessRightsCheck=True,
// simWriteValueCheck=True)
inline tk::Params device_write() {
    return {"self",
            "index",
            "subIdx",
            "data",
            tk::arg("simAccessRightsCheck") = true,
            tk::arg("simWriteValueCheck") = true};
}

}  // namespace velmora::korrin::master
