// Simulated master core: port configuration, the devices on the ports and
// their listing, the free-port search and the detachment of a device.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#include <vector>

namespace velmora::mavvet {
namespace {

using namespace master;

py::dict devices_of(py::handle self) { return state_dict(self, "_simDevices"_n); }

// _simDevices[port], or null when no device sits there.
py::object device_at(py::handle self, py::handle port) {
    return tk::optional_item(devices_of(self), port);
}

py::object int_port(py::handle port) {
    return PyLong_CheckExact(port.ptr()) ? py::reinterpret_borrow<py::object>(port)
                                         : tk::steal(PyNumber_Long(port.ptr()));
}

[[noreturn]] void no_device(py::handle port) {
    tk::raise_pellisk<"DriverException">(
        tk::concat({"No simulation device available at port "_n, tk::str_of(port)}));
}

bool activated(py::handle mode) { return tk::truthy(tk::call_method(mode, "activated"_n)); }

// The filter of getSimDevices: tri-state connection and activation filters.
struct Filter {
    py::handle onlyConnected, onlyActive;
    bool none() const { return onlyConnected.is_none() && onlyActive.is_none(); }
    bool accepts(py::handle iodd) const {
        if (!onlyConnected.is_none()) {
            bool connected = tk::truthy(tk::call_method(get(iodd, "_dev"_n), "connected"_n));
            if (connected != tk::truthy(onlyConnected))
                return false;
        }
        if (onlyActive.is_none())
            return true;
        py::object port = get(get(iodd, "_simdrv"_n), "port"_n);
        py::object core = get(iodd, "_mastercore"_n);
        py::object mode = tk::call_method(core, "getPortMode"_n, port);
        return activated(mode) == tk::truthy(onlyActive);
    }
};

py::object option(py::handle options, py::handle key, py::handle fallback) {
    return tk::call_method(options, "get"_n, key, fallback);
}

}  // namespace

namespace SimMasterCore {

py::object hasIolink(py::handle self, py::handle port) {
    if (!tk::contains(tk::call_method(self, "getSimDevicePorts"_n), port))
        return py::int_(-1);
    return tk::call_method(master_class(), "_hasIolink"_n,
                           tk::call_method(self, "getPortMode"_n, port));
}

py::object getPortMode(py::handle self, py::handle port, py::handle) {
    py::object mode = entry(get(self, "_cfgPortMode"_n), port);
    set_entry(get(self, "_portModes"_n), port, mode);
    return mode;
}

py::object getPortConfig(py::handle self, py::handle portIn) {
    py::object port = port_of(portIn);
    if (tk::compare(port, get(self, "numPorts"_n), Py_GE))
        return py::dict();
    py::object dio = entry(get(self, "_cfgDioMode"_n), port);
    py::object insp = entry(get(self, "_cfgInspLevel"_n), port);
    set_entry(get(self, "_dioModes"_n), port, dio);
    set_entry(get(self, "_inspLevels"_n), port, insp);

    std::string rev = master::revision_text(tk::as_int64(entry(get(self, "_cfgIolRev"_n), port)));
    py::dict record;
    put(record, "modeCQ"_n, tk::call_method(self, "getPortMode"_n, port));
    put(record, "modeDIO"_n, dio);
    put(record, "iolRev"_n, py::str(rev));
    put(record, "DS"_n, entry(get(self, "_cfgDsMode"_n), port));
    put(record, "inspLevel"_n, insp);
    put(record, "vid"_n, entry(get(self, "_cfgVid"_n), port));
    put(record, "did"_n, entry(get(self, "_cfgDid"_n), port));
    put(record, "inBytes"_n, entry(get(self, "_cfgPdInBytes"_n), port));
    put(record, "outBytes"_n, entry(get(self, "_cfgPdOutBytes"_n), port));
    put(record, "status"_n, "ok"_n);
    return record;
}

py::object setPortConfig(py::handle self, py::handle portIn, py::handle pinCQIn,
                         py::handle pinDIOIn, py::handle inBytes, py::handle outBytes,
                         py::handle dsCfgIn, py::handle iolVerIn, py::handle inspLevelIn,
                         py::handle vidIn, py::handle didIn, py::handle, py::handle) {
    tk::call_method(self, "checkValid"_n);
    py::object port = port_of(portIn);

    // Settings are stored as the members of their enums; a value that is no
    // member fails here, before anything is stored.
    auto member = [](py::handle enum_name, py::handle value) -> py::object {
        if (value.is_none())
            return py::none();
        return tk::call(master_enum(enum_name), value);
    };
    py::object pinCQ = member("Mode"_n, pinCQIn);
    py::object pinDIO = member("DioMode"_n, pinDIOIn);
    py::object dsCfg = member("DataStorageCfg"_n, dsCfgIn);
    py::object iolVer = member("IolVersion"_n, iolVerIn);

    py::object inspLevel = inspLevelIn.is_none() ? entry(get(self, "_cfgInspLevel"_n), port)
                                                 : member("InspectionLevel"_n, inspLevelIn);
    py::object vid = vidIn.is_none() ? entry(get(self, "_cfgVid"_n), port)
                                     : py::reinterpret_borrow<py::object>(vidIn);
    py::object did = didIn.is_none() ? entry(get(self, "_cfgDid"_n), port)
                                     : py::reinterpret_borrow<py::object>(didIn);
    tk::call_method(master_class(), "checkValidationCfg"_n, inspLevel, vid, did);

    auto iolink = [&] { return tk::as_int64(tk::call_method(self, "hasIolink"_n, port)) > 0; };
    bool hadIolink = iolink();

    auto store = [&](py::handle list_name, py::handle value) {
        if (!value.is_none())
            set_entry(get(self, list_name), port, value);
    };
    store("_cfgDsMode"_n, dsCfg);
    store("_cfgIolRev"_n, iolVer);
    store("_inspLevels"_n, inspLevel);
    store("_cfgInspLevel"_n, inspLevel);
    store("_cfgVid"_n, vid);
    store("_cfgDid"_n, did);
    store("_dioModes"_n, pinDIO);
    store("_cfgDioMode"_n, pinDIO);
    if (!pinCQ.is_none()) {
        store("_portModes"_n, pinCQ);
        store("_cfgPortMode"_n, pinCQ);
        store("_iolMode"_n, tk::call_method(master_class(), "_hasIolink"_n, pinCQ));
    }
    store("_cfgPdInBytes"_n, inBytes);
    store("_cfgPdOutBytes"_n, outBytes);

    py::object eventCode = py::none();
    py::object simDrv = py::none();
    if (tk::truthy(inspLevel) && !hadIolink && iolink()) {
        // The port has just become an IO-Link port with a device on it.
        simDrv = tk::call_method(self, "_getSimDrv"_n, port);
        py::object devCore = get(simDrv, "core"_n);
        bool vendorDiffers = !tk::compare(vid, get(devCore, "vendorId"_n), Py_EQ);
        bool deviceDiffers = !vendorDiffers && !tk::compare(did, get(devCore, "deviceId"_n), Py_EQ);
        if (auto code = master::inspection_code(tk::truthy(tk::call_method(self, "_useTmgEvents"_n))
                                                    ? EventMode::Tmg
                                                    : EventMode::Std,
                                                vendorDiffers, deviceDiffers))
            eventCode = py::int_(*code);
    }
    if (!pinCQ.is_none() && activated(pinCQ)) {
        if (simDrv.is_none())
            simDrv = tk::call_method(self, "_getSimDrv"_n, port);
        if (!simDrv.is_none()) {
            py::object devCore = get(simDrv, "core"_n);
            set_entry(get(self, "_cfgPdInBytes"_n), port, get(devCore, "pdInByteLength"_n));
            set_entry(get(self, "_cfgPdOutBytes"_n), port, get(devCore, "pdOutByteLength"_n));
        }
    }
    return py::make_tuple(eventCode, port, inspLevel, vid, did);
}

py::object getSimDevicePorts(py::handle self, py::handle onlyConnected) {
    py::dict devices = devices_of(self);
    if (onlyConnected.is_none())
        return tk::steal(PyDict_Keys(devices.ptr()));
    bool wanted = tk::truthy(onlyConnected);
    py::list out;
    // Over a copy: the devices asked may change the dictionary.
    py::list items = tk::steal(PyDict_Items(devices.ptr()));
    for (py::handle item : items) {
        auto [port, iodd] = tk::unpack_pair(item);
        if (tk::truthy(tk::call_method(get(iodd, "_dev"_n), "connected"_n)) == wanted)
            out.append(port);
    }
    return out;
}

py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException) {
    Filter filter{onlyConnected, onlyActive};
    py::dict devices = devices_of(self);
    if (ports.is_none()) {
        py::list all = tk::steal(PyDict_Values(devices.ptr()));
        if (filter.none())
            return all;
        py::list out;
        for (py::handle iodd : all)
            if (filter.accepts(iodd))
                out.append(iodd);
        return out;
    }
    bool isList = is_list(ports);
    py::list visit;
    if (isList)
        visit = tk::steal(PySequence_List(ports.ptr()));
    else
        visit.append(ports);
    py::list out;
    for (py::handle p : visit) {
        py::object port = int_port(p);
        if (py::object iodd = device_at(self, port)) {
            if (filter.accepts(iodd))
                out.append(iodd);
        } else if (tk::truthy(raiseException)) {
            no_device(port);
        }
    }
    if (!out.empty() && tk::truthy(unlist) && !isList && filter.none())
        return out[0];
    return out;
}

py::object getDevices(py::handle self, py::handle, py::handle portsIn, py::handle optionsIn) {
    if (!tk::truthy(get(self, "_pluggedin"_n)))
        return py::list();
    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    py::object onlyConnected = option(options, "onlyConnected"_n, Py_None);
    py::object onlyActive = option(options, "onlyActive"_n, Py_True);
    py::object identIndexes = option(options, "identIndexes"_n, Py_None);
    py::object newPort = option(options, "newPort"_n, Py_False);
    py::object activate = option(options, "activatePorts"_n, "on"_n);
    py::object portMode = tk::call_method(master_enum("Mode"_n), "fromStr"_n,
                                          option(options, "portMode"_n, "operate"_n));

    py::object address = get(self, "address"_n);
    py::object productName = get(self, "productName"_n);
    py::object productCode = get(self, "productCode"_n);
    py::object ports = py::reinterpret_borrow<py::object>(portsIn);
    if (tk::truthy(newPort) &&
        (ports.is_none() || !tk::contains(tk::call_method(self, "getSimDevicePorts"_n), ports))) {
        if (ports.is_none())
            ports = tk::call_method(self, "getSimNewPort"_n);
        py::list answer;
        answer.append(py::make_tuple(self, address, ports, productName, productCode));
        return answer;
    }

    if (!tk::compare(activate, "off"_n, Py_EQ)) {
        for (py::handle port : parse_ports(self, ports))
            if (!activated(tk::call_method(self, "getPortMode"_n, port)))
                tk::call_method(self, "setPortConfig"_n, port, portMode);
    }
    py::object devices = tk::call_method(self, "getSimDevices"_n, ports, onlyConnected, onlyActive,
                                         Py_False, Py_False);
    py::list answer;
    for (py::handle iodd : devices) {
        py::object port = get(get(iodd, "_simdrv"_n), "port"_n);
        py::object ident = tk::call_method(iodd, "_readDeviceIdentification"_n, identIndexes);
        py::object page1 = tk::call_method(iodd, "_readPage1"_n);
        answer.append(py::make_tuple(self, address, port, productName, productCode, ident, page1));
    }
    return answer;
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes, py::handle) {
    py::list out;
    for (py::handle port : parse_ports(self, ports)) {
        if (py::object iodd = device_at(self, port))
            out.append(tk::call_method(get(iodd, "_dev"_n), "getDeviceInfo"_n, identIndexes));
        else
            out.append(py::dict());
    }
    if (out.size() == 1 && !PyList_Check(ports.ptr()))
        return out[0];
    return out;
}

py::object getSimNewPort(py::handle self) {
    std::vector<std::int64_t> used;
    auto note = [&](py::handle ports) {
        for (py::handle port : ports)
            if (PyLong_Check(port.ptr()))
                used.push_back(tk::as_int64(port));
    };
    note(tk::call_method(self, "getSimDevicePorts"_n));
    py::object open = tk::call_method(registry(), "getPorts"_n, get(self, "address"_n));
    if (tk::truthy(open))
        note(tk::call_method(open, "keys"_n));
    py::object numPorts = get(self, "numPorts"_n);
    if (auto port = master::lowest_free_port(tk::as_int64(numPorts), used))
        return py::int_(*port);
    tk::raise_pellisk<"DriverException">(
        tk::concat({"Maximum number of ports exceeded: "_n, tk::str_of(numPorts)}));
}

py::object _getSimDev(py::handle self, py::handle port) {
    return get(tk::call_method(self, "getSimDevices"_n, port), "_dev"_n);
}

py::object _getSimDrv(py::handle self, py::handle port) {
    static PyObject* kwnames = py::make_tuple("raiseException"_n).release().ptr();
    PyObject* args[] = {self.ptr(), port.ptr(), Py_False};
    py::object found =
        tk::steal(PyObject_VectorcallMethod("getSimDevices"_n.ptr(), args, 2, kwnames));
    if (PyList_Check(found.ptr()) && PyList_GET_SIZE(found.ptr()) == 0)
        return py::none();
    return get(found, "_simdrv"_n);
}

void _unplugSimDevice(py::handle self, py::handle sim) {
    // Everything read before the first change: a refusal changes nothing.
    py::object port = get(sim, "port"_n);
    py::object devCore = get(sim, "core"_n);
    py::dict drivers = state_dict(self, "_simDeviceDrivers"_n);
    py::dict devices = devices_of(self);
    if (!tk::contains(drivers, port))
        no_device(port);
    if (PyDict_DelItem(drivers.ptr(), port.ptr()) < 0)
        throw py::error_already_set();
    if (tk::contains(devices, port) && PyDict_DelItem(devices.ptr(), port.ptr()) < 0)
        throw py::error_already_set();
    set_entry(get(self, "pdOut"_n), port, zero_byte_array());
    set_entry(get(self, "_digitalOutput"_n), port, tk::integer<0>());
    set(sim, "master"_n, Py_None);
    set(devCore, "master"_n, Py_None);
    set(devCore, "_pluggedin"_n, Py_False);
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
