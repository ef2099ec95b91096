// IfmMasterDriver.IfmMasterCommands: the user command set of ifm masters
// (status, set-ups, access rights, port power, timers, reboot, factory reset,
// tags) and the browser of the master's service tree.
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_master.h"
#include "vendor_drivers/ifm/ifm_util.h"

namespace velmora::vendor {

namespace {

py::object own_stat(py::handle self) { return tk::get(self, "_stat"_n); }
py::object tree_of(py::handle master) { return tk::call_method(master, "_getTree"_n); }

py::object iot_setup() { return ifm::master_constant("STR_IOT_SETUP"_n); }

// The full address and statistics view of a value command: master level
// without a port, relative to the port's address with one.
std::pair<py::object, py::object> located(py::handle master, py::handle adr, py::handle port) {
    if (port.is_none())
        return {tk::borrow(adr), master_stat(master)};
    return {tk::concat({ifm::port_adr(port), tk::str_of(adr)}), vendor::stat_of(master, port)};
}

py::object tree_value(py::handle self, py::handle name, py::handle adr) {
    py::object master = commands_master(self);
    return tk::call_method(master, "_getTlgTreeValue"_n, name, adr, master_stat(master));
}

py::str join_lines(py::handle lines) { return tk::call_method("\n"_n, "join"_n, lines); }

}  // namespace

namespace IfmMasterDriver::IfmMasterCommands {

py::object init(py::handle self, py::handle master) {
    py::object base = tk::get(attr<"IoddMasterDriver">(), "IpMasterCommands"_n);
    tk::call_method(base, "__init__"_n, self, master);
    tk::set(self, "_stat"_n, master_stat(master));
    return py::none();
}

py::object getStatus(py::handle self) {
    py::object master = commands_master(self);
    py::object services = IfmCommDriver::_getServices(tree_of(master), "processdatamaster"_n,
                                                      Py_None, ""_n, "Status"_n, Py_True, Py_None);
    py::object values =
        tk::call_method(master, "_getTlgMultiTreeValues"_n, "Status"_n, services, own_stat(self),
                        Py_None, tk::integer<-1>(), ""_n, "/processdatamaster"_n);
    return tk::call(tk::pellisk<"dictReplace">(), values, "/"_n, "_"_n, "/"_n);
}

py::object getIotSetup(py::handle self) { return tree_value(self, iot_setup(), iot_setup()); }

py::object getIotSecurity(py::handle self) {
    py::str adr = tk::concat({tk::str_of(iot_setup()), "/security"_n});
    return tree_value(self, adr, adr);
}

py::object getFieldbusSetup(py::handle self) {
    return tree_value(self, "fieldbussetup"_n, "fieldbussetup"_n);
}

py::object getAccessRights(py::handle self) {
    return tk::call_method(commands_master(self), "_getTlgTreeValue"_n, "Access Rights"_n,
                           tk::concat({tk::str_of(iot_setup()), "/accessrights"_n}),
                           own_stat(self));
}

py::object setAccessRights(py::handle self, py::handle access) {
    return tk::call_method(commands_master(self), "_setTlgTreeValue"_n, "Access Rights"_n,
                           tk::concat({tk::str_of(iot_setup()), "/accessrights"_n}), own_stat(self),
                           access);
}

py::object getPortPowerControl(py::handle self, py::handle ports) {
    py::object master = commands_master(self);
    py::str model = tk::concat({ifm::port_adr(tk::integer<1>()), "powercontrol"_n});
    py::object services = IfmCommDriver::_getServices(tree_of(master), model, Py_None, ""_n,
                                                      "Port Power Control"_n, Py_True, Py_None);
    Py_ssize_t cut = PyUnicode_GET_LENGTH(model.ptr());
    py::list names;  // the value names below a port's power control, each with its "/"
    for (py::handle service : services)
        names.append(tk::steal(PySequence_GetSlice(service.ptr(), cut, PY_SSIZE_T_MAX)));
    py::list result;
    for (py::handle port : tk::call_method(master, "_parsePorts"_n, ports)) {
        py::str control = tk::concat({ifm::port_adr(port), "powercontrol"_n});
        py::list adrs;
        for (py::handle name : names)
            adrs.append(tk::concat({control, name}));
        result.append(tk::call_method(master, "_getTlgMulti"_n, adrs, own_stat(self), Py_None,
                                      tk::integer<-1>(), ""_n, control));
    }
    if (!ports.is_none() && result.size() == 1)
        return result[0];
    return result;
}

py::object getTimerSubscriptionInfo(py::handle self, py::handle timer, py::handle adr,
                                    py::handle cid) {
    return tk::call_method(commands_master(self), "_getTimerSubscriptionInfo"_n, timer, adr,
                           own_stat(self), Py_None, cid);
}

py::object unsubscribeTimer(py::handle self, py::handle timer, py::handle adr, py::handle cid) {
    return tk::call_method(commands_master(self), "_unsubscribeTimer"_n, timer, adr, own_stat(self),
                           Py_None, cid);
}

py::object factoryReset(py::handle self) {
    tk::call_method(commands_master(self), "_getTlg"_n, "firmware/factoryreset"_n, own_stat(self));
    return py::none();
}

py::object reboot(py::handle self) {
    tk::call_method(commands_master(self), "_getTlg"_n, "firmware/reboot"_n, own_stat(self));
    return py::none();
}

py::object configNames(py::handle self, py::handle names, py::handle kwargs) {
    py::object master = commands_master(self);
    bool noNames = names.is_none() || !tk::truthy(names);
    if (noNames && !tk::truthy(kwargs))
        return IfmCommDriver::_getTagInfo(tk::get(master, "_commAddr"_n), tree_of(master),
                                          tk::get(master, "_sendRcv"_n), own_stat(self), Py_False);
    // Tags named in `names` and as keyword arguments; a keyword wins.
    py::dict tags;
    if (!names.is_none())
        tk::call_method(tags, "update"_n, names);
    tk::call_method(tags, "update"_n, kwargs);
    py::object last = py::none();
    for (py::handle entry : tk::call_method(tags, "items"_n)) {
        auto [tag, value] = tk::unpack_pair(entry);
        py::object result =
            tk::call_method(master, "_setTlgValue"_n,
                            tk::concat({"/devicetag/"_n, tk::str_of(tag)}), own_stat(self), value);
        if (!result.is_none() && tk::truthy(result))
            last = result;
    }
    return last;
}

// ------------------------------------------------------------ tree browser

py::object _rawGetTree(py::handle self, py::handle adr, py::handle port, py::handle typeFilter,
                       py::handle mode) {
    py::object tree = tree_of(commands_master(self));
    py::str first = ifm::port_adr(tk::integer<0>());
    bool relative = tk::truthy(port);
    py::object prefix = relative ? py::object(first) : text<"">();
    py::object services =
        IfmCommDriver::_getServices(tree, tk::concat({tk::str_of(prefix), tk::str_of(adr)}),
                                    Py_None, ""_n, tk::str_of(adr), Py_False, prefix);
    py::object template_start =
        tk::steal(PySequence_GetSlice(first.ptr(), 0, PyUnicode_GET_LENGTH(first.ptr()) - 3));
    bool brief =
        tk::compare(mode, tk::integer<0>(), Py_EQ) || tk::compare(mode, tk::integer<1>(), Py_EQ);
    bool filtered = !typeFilter.is_none() && tk::truthy(typeFilter);
    py::list kept, types;
    for (py::handle service : services) {
        py::object shown = tk::borrow(service);
        if (!relative && tk::truthy(tk::call_method(service, "startswith"_n, template_start))) {
            if (!tk::truthy(tk::call_method(service, "startswith"_n, first)))
                continue;
            shown = tk::call_method(service, "replace"_n, "[1]"_n, "[x]"_n);
        }
        py::object type = py::none();
        if (!brief || filtered) {
            py::str full = tk::concat({tk::str_of(prefix), tk::str_of(service)});
            type = IfmCommDriver::_getTreeType(tree, full, Py_None, Py_False);
            if (filtered && !tk::compare(type, typeFilter, Py_EQ))
                continue;
        }
        kept.append(shown);
        if (!brief)
            types.append(type);
    }
    return py::make_tuple(kept, brief ? py::object(py::none()) : py::object(types));
}

py::object getTree(py::handle self, py::handle adr, py::handle port) {
    return tk::item(tk::call_method(self, "_rawGetTree"_n, adr, port), 0);
}

py::object helpTree(py::handle self, py::handle adr, py::handle port, py::handle typeFilter,
                    py::handle doPrint) {
    py::object keep;
    std::string_view text = ifm::utf8(adr, keep);
    std::size_t marks = 0;
    while (marks < text.size() && text[text.size() - 1 - marks] == '?')
        ++marks;
    py::str node = ifm::text_of(text.substr(0, text.size() - marks));
    py::object listing =
        tk::call_method(self, "_rawGetTree"_n, node, port, typeFilter, py::int_(marks ? marks : 1));
    py::object adrs = tk::item(listing, 0), types = tk::item(listing, 1);
    py::str help;
    if (types.is_none()) {
        help = join_lines(adrs);
    } else {
        py::list lines;
        for (Py_ssize_t i = 0, n = tk::length(adrs); i < n; ++i)
            lines.append(tk::concat(
                {tk::str_of(tk::item(adrs, i)), ": "_n, tk::str_of(tk::item(types, i))}));
        help = join_lines(lines);
    }
    if (!tk::truthy(doPrint))
        return help;
    ifm::print_text(help);
    return py::none();
}

py::object getTreeValue(py::handle self, py::handle adr, py::handle port) {
    py::object master = commands_master(self);
    auto [full, stat] = located(master, adr, port);
    return tk::call_method(master, "_getTlgTreeValue"_n, adr, full, stat);
}

py::object getTreeValueRaw(py::handle self, py::handle adr, py::handle port, py::handle check) {
    py::object master = commands_master(self);
    auto [full, stat] = located(master, adr, port);
    return tk::call_method(master, "_getTlgTreeValue"_n, adr, full, stat, Py_None,
                           tk::integer<-1>(), Py_True, check);
}

py::object setTreeValue(py::handle self, py::handle adr, py::handle value, py::handle port) {
    py::object master = commands_master(self);
    auto [full, stat] = located(master, adr, port);
    return tk::call_method(master, "_setTlgTreeValue"_n, adr, full, stat, value);
}

py::object execTreeService(py::handle self, py::handle adr, py::handle data, py::handle port,
                           py::handle cid, py::handle check) {
    py::object master = commands_master(self);
    auto [full, stat] = located(master, adr, port);
    if (tk::truthy(check))
        IfmCommDriver::_getTreeType(tree_of(master), full, adr, Py_False);
    py::object reply = tk::call_method(master, "_getTlg"_n, full, stat, data, Py_None, cid);
    if (!PyDict_Check(reply.ptr()))
        return py::none();
    py::object got = tk::optional_item(reply, "data"_n);
    return got ? got : py::none();
}

}  // namespace IfmMasterDriver::IfmMasterCommands

}  // namespace velmora::vendor
