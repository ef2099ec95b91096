// Simulated master core: port configuration, the devices on the ports and
// their listing, the free-port search and the detachment of a device.
#include "simulator/master/sim_master.h"
#include "simulator/master/sim_master_util.h"

#include <vector>

namespace velmora::mavvet {
namespace {

using namespace simmaster;

py::object devices_of(py::handle self) { return get(self, tk::name<"_simDevices">()); }

// _simDevices[port], or null when no device sits there.
py::object device_at(py::handle self, py::handle port) {
    PyObject* found = PyDict_GetItemWithError(devices_of(self).ptr(), port.ptr());
    if (!found && PyErr_Occurred())
        throw py::error_already_set();
    return found ? py::reinterpret_borrow<py::object>(found) : py::object();
}

py::object int_port(py::handle port) {
    return PyLong_CheckExact(port.ptr()) ? py::reinterpret_borrow<py::object>(port)
                                         : tk::steal(PyNumber_Long(port.ptr()));
}

[[noreturn]] void no_device(py::handle port) {
    tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"No simulation device available at port ">(), tk::str_of(port)}));
}

bool activated(py::handle mode) { return tk::truthy(tk::call_method(mode, tk::name<"activated">())); }

// The filter of getSimDevices: tri-state connection and activation filters.
struct Filter {
    py::handle onlyConnected, onlyActive;
    bool none() const { return onlyConnected.is_none() && onlyActive.is_none(); }
    bool accepts(py::handle iodd) const {
        if (!onlyConnected.is_none()) {
            bool connected =
                tk::truthy(tk::call_method(get(iodd, tk::name<"_dev">()), tk::name<"connected">()));
            if (connected != tk::truthy(onlyConnected))
                return false;
        }
        if (onlyActive.is_none())
            return true;
        py::object port = get(get(iodd, tk::name<"_simdrv">()), tk::name<"port">());
        py::object core = get(iodd, tk::name<"_mastercore">());
        py::object mode = tk::call_method(core, tk::name<"getPortMode">(), port);
        return activated(mode) == tk::truthy(onlyActive);
    }
};

py::object option(py::handle options, py::handle key, py::handle fallback) {
    return tk::call_method(options, tk::name<"get">(), key, fallback);
}

}  // namespace

namespace SimMasterCore {

py::object hasIolink(py::handle self, py::handle port) {
    if (!tk::contains(tk::call_method(self, tk::name<"getSimDevicePorts">()), port))
        return py::int_(-1);
    return tk::call_method(master_class(), tk::name<"_hasIolink">(),
                tk::call_method(self, tk::name<"getPortMode">(), port));
}

py::object getPortMode(py::handle self, py::handle port, py::handle) {
    py::object mode = entry(get(self, tk::name<"_cfgPortMode">()), port);
    set_entry(get(self, tk::name<"_portModes">()), port, mode);
    return mode;
}

py::object getPortConfig(py::handle self, py::handle portIn) {
    py::object port = port_of(portIn);
    if (tk::compare(port, get(self, tk::name<"numPorts">()), Py_GE))
        return py::dict();
    py::object dio = entry(get(self, tk::name<"_cfgDioMode">()), port);
    py::object insp = entry(get(self, tk::name<"_cfgInspLevel">()), port);
    set_entry(get(self, tk::name<"_dioModes">()), port, dio);
    set_entry(get(self, tk::name<"_inspLevels">()), port, insp);

    std::string rev =
        velmora::simmaster::revision_text(tk::as_int64(entry(get(self, tk::name<"_cfgIolRev">()), port)));
    py::dict record;
    put(record, tk::name<"modeCQ">(), tk::call_method(self, tk::name<"getPortMode">(), port));
    put(record, tk::name<"modeDIO">(), dio);
    put(record, tk::name<"iolRev">(), py::str(rev));
    put(record, tk::name<"DS">(), entry(get(self, tk::name<"_cfgDsMode">()), port));
    put(record, tk::name<"inspLevel">(), insp);
    put(record, tk::name<"vid">(), entry(get(self, tk::name<"_cfgVid">()), port));
    put(record, tk::name<"did">(), entry(get(self, tk::name<"_cfgDid">()), port));
    put(record, tk::name<"inBytes">(), entry(get(self, tk::name<"_cfgPdInBytes">()), port));
    put(record, tk::name<"outBytes">(), entry(get(self, tk::name<"_cfgPdOutBytes">()), port));
    put(record, tk::name<"status">(), tk::name<"ok">());
    return record;
}

py::object setPortConfig(py::handle self, py::handle portIn, py::handle pinCQIn,
                         py::handle pinDIOIn, py::handle inBytes, py::handle outBytes,
                         py::handle dsCfgIn, py::handle iolVerIn, py::handle inspLevelIn,
                         py::handle vidIn, py::handle didIn, py::handle, py::handle) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object port = port_of(portIn);

    // Settings are stored as the members of their enums; a value that is no
    // member fails here, before anything is stored.
    auto member = [](py::handle enum_name, py::handle value) -> py::object {
        if (value.is_none())
            return py::none();
        return tk::call(master_enum(enum_name), value);
    };
    py::object pinCQ = member(tk::name<"Mode">(), pinCQIn);
    py::object pinDIO = member(tk::name<"DioMode">(), pinDIOIn);
    py::object dsCfg = member(tk::name<"DataStorageCfg">(), dsCfgIn);
    py::object iolVer = member(tk::name<"IolVersion">(), iolVerIn);

    py::object inspLevel = inspLevelIn.is_none()
                               ? entry(get(self, tk::name<"_cfgInspLevel">()), port)
                               : member(tk::name<"InspectionLevel">(), inspLevelIn);
    py::object vid = vidIn.is_none() ? entry(get(self, tk::name<"_cfgVid">()), port)
                                     : py::reinterpret_borrow<py::object>(vidIn);
    py::object did = didIn.is_none() ? entry(get(self, tk::name<"_cfgDid">()), port)
                                     : py::reinterpret_borrow<py::object>(didIn);
    tk::call_method(master_class(), tk::name<"checkValidationCfg">(), inspLevel, vid, did);

    auto iolink = [&] { return tk::as_int64(tk::call_method(self, tk::name<"hasIolink">(), port)) > 0; };
    bool hadIolink = iolink();

    auto store = [&](py::handle list_name, py::handle value) {
        if (!value.is_none())
            set_entry(get(self, list_name), port, value);
    };
    store(tk::name<"_cfgDsMode">(), dsCfg);
    store(tk::name<"_cfgIolRev">(), iolVer);
    store(tk::name<"_inspLevels">(), inspLevel);
    store(tk::name<"_cfgInspLevel">(), inspLevel);
    store(tk::name<"_cfgVid">(), vid);
    store(tk::name<"_cfgDid">(), did);
    store(tk::name<"_dioModes">(), pinDIO);
    store(tk::name<"_cfgDioMode">(), pinDIO);
    if (!pinCQ.is_none()) {
        store(tk::name<"_portModes">(), pinCQ);
        store(tk::name<"_cfgPortMode">(), pinCQ);
        store(tk::name<"_iolMode">(), tk::call_method(master_class(), tk::name<"_hasIolink">(), pinCQ));
    }
    store(tk::name<"_cfgPdInBytes">(), inBytes);
    store(tk::name<"_cfgPdOutBytes">(), outBytes);

    py::object eventCode = py::none();
    py::object simDrv = py::none();
    if (tk::truthy(inspLevel) && !hadIolink && iolink()) {
        // The port has just become an IO-Link port with a device on it.
        simDrv = tk::call_method(self, tk::name<"_getSimDrv">(), port);
        py::object devCore = get(simDrv, tk::name<"core">());
        bool vendorDiffers = !tk::compare(vid, get(devCore, tk::name<"vendorId">()), Py_EQ);
        bool deviceDiffers =
            !vendorDiffers && !tk::compare(did, get(devCore, tk::name<"deviceId">()), Py_EQ);
        if (auto code = velmora::simmaster::inspection_code(
                tk::truthy(tk::call_method(self, tk::name<"_useTmgEvents">())) ? EventMode::Tmg
                                                                     : EventMode::Std,
                vendorDiffers, deviceDiffers))
            eventCode = py::int_(*code);
    }
    if (!pinCQ.is_none() && activated(pinCQ)) {
        if (simDrv.is_none())
            simDrv = tk::call_method(self, tk::name<"_getSimDrv">(), port);
        if (!simDrv.is_none()) {
            py::object devCore = get(simDrv, tk::name<"core">());
            set_entry(get(self, tk::name<"_cfgPdInBytes">()), port,
                      get(devCore, tk::name<"pdInByteLength">()));
            set_entry(get(self, tk::name<"_cfgPdOutBytes">()), port,
                      get(devCore, tk::name<"pdOutByteLength">()));
        }
    }
    return py::make_tuple(eventCode, port, inspLevel, vid, did);
}

py::object getSimDevicePorts(py::handle self, py::handle onlyConnected) {
    py::object devices = devices_of(self);
    if (onlyConnected.is_none())
        return tk::steal(PyDict_Keys(devices.ptr()));
    bool wanted = tk::truthy(onlyConnected);
    py::list out;
    for (auto [port, iodd] : py::reinterpret_borrow<py::dict>(devices)) {
        if (tk::truthy(tk::call_method(get(iodd, tk::name<"_dev">()), tk::name<"connected">())) == wanted)
            out.append(port);
    }
    return out;
}

py::object getSimDevices(py::handle self, py::handle ports, py::handle onlyConnected,
                         py::handle onlyActive, py::handle unlist, py::handle raiseException) {
    Filter filter{onlyConnected, onlyActive};
    py::object devices = devices_of(self);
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
    if (!tk::truthy(get(self, tk::name<"_pluggedin">())))
        return py::list();
    py::object options = optionsIn.is_none() ? py::object(py::dict())
                                             : py::reinterpret_borrow<py::object>(optionsIn);
    py::object onlyConnected = option(options, tk::name<"onlyConnected">(), Py_None);
    py::object onlyActive = option(options, tk::name<"onlyActive">(), Py_True);
    py::object identIndexes = option(options, tk::name<"identIndexes">(), Py_None);
    py::object newPort = option(options, tk::name<"newPort">(), Py_False);
    py::object activate = option(options, tk::name<"activatePorts">(), tk::name<"on">());
    py::object portMode = tk::call_method(master_enum(tk::name<"Mode">()), tk::name<"fromStr">(),
                               option(options, tk::name<"portMode">(), tk::name<"operate">()));

    py::object address = get(self, tk::name<"address">());
    py::object productName = get(self, tk::name<"productName">());
    py::object productCode = get(self, tk::name<"productCode">());
    py::object ports = py::reinterpret_borrow<py::object>(portsIn);
    if (tk::truthy(newPort) &&
        (ports.is_none() || !tk::contains(tk::call_method(self, tk::name<"getSimDevicePorts">()), ports))) {
        if (ports.is_none())
            ports = tk::call_method(self, tk::name<"getSimNewPort">());
        py::list answer;
        answer.append(py::make_tuple(self, address, ports, productName, productCode));
        return answer;
    }

    if (!tk::compare(activate, tk::name<"off">(), Py_EQ)) {
        for (py::handle port : parse_ports(self, ports))
            if (!activated(tk::call_method(self, tk::name<"getPortMode">(), port)))
                tk::call_method(self, tk::name<"setPortConfig">(), port, portMode);
    }
    py::object devices = tk::call_method(self, tk::name<"getSimDevices">(), ports, onlyConnected, onlyActive,
                              Py_False, Py_False);
    py::list answer;
    for (py::handle iodd : devices) {
        py::object port = get(get(iodd, tk::name<"_simdrv">()), tk::name<"port">());
        py::object ident = tk::call_method(iodd, tk::name<"_readDeviceIdentification">(), identIndexes);
        py::object page1 = tk::call_method(iodd, tk::name<"_readPage1">());
        answer.append(py::make_tuple(self, address, port, productName, productCode, ident, page1));
    }
    return answer;
}

py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes, py::handle) {
    py::list out;
    for (py::handle port : parse_ports(self, ports)) {
        if (py::object iodd = device_at(self, port))
            out.append(
                tk::call_method(get(iodd, tk::name<"_dev">()), tk::name<"getDeviceInfo">(), identIndexes));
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
    note(tk::call_method(self, tk::name<"getSimDevicePorts">()));
    py::object open = tk::call_method(registry(), tk::name<"getPorts">(), get(self, tk::name<"address">()));
    if (tk::truthy(open))
        note(tk::call_method(open, tk::name<"keys">()));
    py::object numPorts = get(self, tk::name<"numPorts">());
    if (auto port = velmora::simmaster::lowest_free_port(tk::as_int64(numPorts), used))
        return py::int_(*port);
    tk::raise_pellisk<"DriverException">(tk::concat({tk::name<"Maximum number of ports exceeded: ">(), tk::str_of(numPorts)}));
}

py::object _getSimDev(py::handle self, py::handle port) {
    return get(tk::call_method(self, tk::name<"getSimDevices">(), port), tk::name<"_dev">());
}

py::object _getSimDrv(py::handle self, py::handle port) {
    static PyObject* kwnames = py::make_tuple(tk::name<"raiseException">()).release().ptr();
    PyObject* args[] = {self.ptr(), port.ptr(), Py_False};
    py::object found = tk::steal(PyObject_VectorcallMethod(tk::name<"getSimDevices">().ptr(), args,
                                                           2, kwnames));
    if (PyList_Check(found.ptr()) && PyList_GET_SIZE(found.ptr()) == 0)
        return py::none();
    return get(found, tk::name<"_simdrv">());
}

void _unplugSimDevice(py::handle self, py::handle sim) {
    py::object port = get(sim, tk::name<"port">());
    py::object drivers = get(self, tk::name<"_simDeviceDrivers">());
    if (!tk::contains(drivers, port))
        no_device(port);
    if (PyDict_DelItem(drivers.ptr(), port.ptr()) < 0)
        throw py::error_already_set();
    py::object devices = devices_of(self);
    if (PyDict_Contains(devices.ptr(), port.ptr()) == 1 &&
        PyDict_DelItem(devices.ptr(), port.ptr()) < 0)
        throw py::error_already_set();
    set_entry(get(self, tk::name<"pdOut">()), port, zero_byte_array());
    set_entry(get(self, tk::name<"_digitalOutput">()), port, tk::integer<0>());
    set(sim, tk::name<"master">(), Py_None);
    py::object devCore = get(sim, tk::name<"core">());
    set(devCore, tk::name<"master">(), Py_None);
    set(devCore, tk::name<"_pluggedin">(), Py_False);
}

}  // namespace SimMasterCore
}  // namespace velmora::mavvet
