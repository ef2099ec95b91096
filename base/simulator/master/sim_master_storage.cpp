// Simulation master driver, data storage: upload, download and clear of a
// port's stored copy with the completion events of the master's event mode.
#include "driver_base/master/port_check.h"
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

namespace velmora::mavvet::SimMasterDriver {
namespace {

using namespace simmaster;
using velmora::simmaster::DsOutcome;

bool is_cmd(py::handle cmd, py::handle member) {
    return tk::compare(cmd, master_enum(tk::name<"DataStorageCmd">(), member), Py_EQ);
}

}  // namespace

py::object dataStorageCommand(py::handle self, py::handle port, py::handle cmdIn,
                              py::handle iodd) {
    ports::check(self, port);
    py::object core = core_of(self);
    py::object devices = get(core, tk::name<"_simDevices">());
    PyObject* found = PyDict_GetItemWithError(devices.ptr(), port.ptr());
    if (!found && PyErr_Occurred())
        throw py::error_already_set();
    py::object device = found ? py::reinterpret_borrow<py::object>(found) : py::object();

    py::object cmd = py::reinterpret_borrow<py::object>(cmdIn);
    py::object config = tk::call_method(core, tk::name<"_getDsConfig">(), port);
    if (tk::truthy(tk::call_method(core, tk::name<"_isDsInvalid">(), config, port)))
        cmd = master_enum(tk::name<"DataStorageCmd">(), tk::name<"UPLOAD">());

    EventMode mode = event_mode(core);
    std::optional<DsOutcome> outcome;
    if (is_cmd(cmd, tk::name<"CLEAR">())) {
        set_entry(get(core, tk::name<"_dataStorage">()), port, Py_None);
        outcome = DsOutcome::Cleared;
    } else if (is_cmd(cmd, tk::name<"UPLOAD">()) && device) {
        if (tk::truthy(tk::call_method(core, tk::name<"_isDsEnabled">(), port))) {
            py::object content =
                tk::call_method(get(device, tk::name<"dataStorage">()), tk::name<"readDevice">());
            set_entry(get(core, tk::name<"_dataStorage">()), port,
                      py::make_tuple(get(content, tk::name<"vendorId">()),
                                     get(content, tk::name<"deviceId">()),
                                     get(content, tk::name<"checksum">()),
                                     get(content, tk::name<"indexList">()),
                                     get(content, tk::name<"_data">()),
                                     get(content, tk::name<"_ds0">())));
            outcome = DsOutcome::Uploaded;
        }
    } else if (is_cmd(cmd, tk::name<"DOWNLOAD">()) && device &&
               tk::truthy(tk::call_method(core, tk::name<"_isDsEnabled">(), port))) {
        py::object storage = get(device, tk::name<"dataStorage">());
        py::object checksum = get(storage, tk::name<"checksum">());
        py::object stored = entry(get(core, tk::name<"_dataStorage">()), port);
        if (!stored.is_none()) {
            py::tuple record = tk::steal(PySequence_Tuple(stored.ptr()));
            if (record.size() != 6)
                tk::raise_builtin(PyExc_ValueError, "A data-storage record holds six items");
            if (tk::compare(record[2], checksum, Py_EQ)) {
                outcome = DsOutcome::ChecksumEqual;
            } else {
                py::object builder =
                    get(get(device, tk::name<"master">()), tk::name<"dataStorage">());
                // A record: (vid, did, chksum, indexList, dsdata, ds0).
                py::object vid = record[0], did = record[1], chksum = record[2],
                           indexList = record[3], dsdata = record[4], ds0 = record[5];
                py::object image =
                    tk::call_method(builder, tk::name<"_genDs">(), dsdata, iodd, indexList,
                                    chksum, vid, did, port, Py_None, ds0);
                tk::call_method(storage, tk::name<"writeDevice">(), image);
                outcome = DsOutcome::Downloaded;
            }
        }
    }

    if (device && outcome)
        if (auto code = velmora::simmaster::ds_event_code(mode, *outcome))
            tk::call_method(self, tk::name<"triggerEvent">(), port, py::int_(*code),
                 korrin_enum(tk::name<"EventType">(), tk::name<"NOTIFICATION">()),
                 korrin_enum(tk::name<"EventMode">(), tk::name<"SINGLE_SHOT">()));
    return py::none();
}

py::object getDataStorage(py::handle self, py::handle port, py::handle iodd) {
    ports::check(self, port);
    tk::call_method(self, tk::name<"_checkComm">());
    return tk::call_method(core_of(self), tk::name<"getDataStorage">(), port, iodd);
}

py::object setDataStorage(py::handle self, py::handle port, py::handle vid, py::handle did,
                          py::handle chksum, py::handle indexList, py::handle dsdata,
                          py::handle ds0, py::handle iodd) {
    ports::check(self, port);
    tk::call_method(self, tk::name<"_checkComm">());
    tk::call_method(core_of(self), tk::name<"setDataStorage">(), port, vid, did, chksum, indexList, dsdata,
         ds0, iodd);
    return py::none();
}

}  // namespace velmora::mavvet::SimMasterDriver
