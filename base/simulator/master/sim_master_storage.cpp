// Simulation master driver, data storage: upload, download and clear of a
// port's stored copy with the completion events of the master's event mode.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace master;
using master::DsOutcome;

bool is_cmd(py::handle cmd, py::handle member) {
    return tk::compare(cmd, master_enum("DataStorageCmd"_n, member), Py_EQ);
}

}  // namespace

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmdIn, py::handle iodd) {
    korrin::master::check_port(self, port);
    py::object core = core_of(self);
    py::object device = tk::optional_item(state_dict(core, "_simDevices"_n), port);

    py::object cmd = py::reinterpret_borrow<py::object>(cmdIn);
    py::object config = tk::call_method(core, "_getDsConfig"_n, port);
    if (tk::truthy(tk::call_method(core, "_isDsInvalid"_n, config, port)))
        cmd = master_enum("DataStorageCmd"_n, "UPLOAD"_n);

    EventMode mode = event_mode(core);
    std::optional<DsOutcome> outcome;
    if (is_cmd(cmd, "CLEAR"_n)) {
        set_entry(get(core, "_dataStorage"_n), port, Py_None);
        outcome = DsOutcome::Cleared;
    } else if (is_cmd(cmd, "UPLOAD"_n) && device) {
        if (tk::truthy(tk::call_method(core, "_isDsEnabled"_n, port))) {
            py::object content = tk::call_method(get(device, "dataStorage"_n), "readDevice"_n);
            set_entry(get(core, "_dataStorage"_n), port,
                      py::make_tuple(get(content, "vendorId"_n), get(content, "deviceId"_n),
                                     get(content, "checksum"_n), get(content, "indexList"_n),
                                     get(content, "_data"_n), get(content, "_ds0"_n)));
            outcome = DsOutcome::Uploaded;
        }
    } else if (is_cmd(cmd, "DOWNLOAD"_n) && device &&
               tk::truthy(tk::call_method(core, "_isDsEnabled"_n, port))) {
        py::object storage = get(device, "dataStorage"_n);
        py::object checksum = get(storage, "checksum"_n);
        py::object stored = entry(get(core, "_dataStorage"_n), port);
        if (!stored.is_none()) {
            py::tuple record = tk::steal(PySequence_Tuple(stored.ptr()));
            if (record.size() != 6)
                tk::raise_builtin(PyExc_ValueError, "A data-storage record holds six items");
            if (tk::compare(record[2], checksum, Py_EQ)) {
                outcome = DsOutcome::ChecksumEqual;
            } else {
                py::object builder = get(get(device, "master"_n), "dataStorage"_n);
                // A record: (vid, did, chksum, indexList, dsdata, ds0).
                py::object vid = record[0], did = record[1], chksum = record[2],
                           indexList = record[3], dsdata = record[4], ds0 = record[5];
                py::object image = tk::call_method(builder, "_genDs"_n, dsdata, iodd, indexList,
                                                   chksum, vid, did, port, Py_None, ds0);
                tk::call_method(storage, "writeDevice"_n, image);
                outcome = DsOutcome::Downloaded;
            }
        }
    }

    if (device && outcome)
        if (auto code = master::ds_event_code(mode, *outcome))
            tk::call_method(self, "triggerEvent"_n, port, py::int_(*code),
                            korrin_enum("EventType"_n, "NOTIFICATION"_n),
                            korrin_enum("EventMode"_n, "SINGLE_SHOT"_n));
    return py::none();
}

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    return tk::call_method(core_of(self), "getDataStorage"_n, port, iodd);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    korrin::master::check_port(self, port);
    tk::call_method(self, "_checkComm"_n);
    tk::call_method(core_of(self), "setDataStorage"_n, port, vid, did, chksum, indexList, dsdata,
                    ds0, iodd);
    return py::none();
}

}  // namespace velmora::mavvet::SimMasterDriver
