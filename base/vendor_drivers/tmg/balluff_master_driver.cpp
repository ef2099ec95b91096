// BalluffMasterDriver and its command sets: a VAV-OD master with a web server
// for identity, names, login, reboot, log, LEDs; its clock over TMG.
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <array>
#include <cstdio>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

py::object path(py::handle self, py::handle addr) {
    return tk::steal(PyNumber_Add(address(self).ptr(), addr.ptr()));
}

py::object find(py::handle lines, py::handle name, long addLines, py::handle prefix,
                py::handle suffix, long maxLines = 3) {
    return tk::call_method(attr<"BalluffMasterDriver">(), tk::name<"_findLineData">(), lines, name,
                           py::int_(addLines), prefix, suffix, py::int_(maxLines));
}

py::object html(py::handle self, py::handle addr) {
    return tk::call_method(self, tk::name<"_getHtml">(), addr);
}

bool is_failure(py::error_already_set& e) { return e.matches(PyExc_Exception); }

// The labels of the identity table, by page layout.
constexpr std::array<const char*, 12> kLabels2013 = {
    "Order Code",        "Module Description", "Module Location",   "Firmware Revision",
    "Hardware Revision", "Device name",        "IP Address",        "Subnet Mask",
    "Gateway Address",   "MAC Address",        "Link Speed Port 1", "Link Speed Port 2"};
constexpr std::array<const char*, 13> kLabels2016 = {"Order Code",        "Name",
                                                     "Location",          "Contact",
                                                     "Firmware Revision", "Hardware Revision",
                                                     "Station name",      "IP Address",
                                                     "Subnet Mask",       "Gateway Address",
                                                     "MAC Address",       "Link Speed Port 1",
                                                     "Link Speed Port 2"};

template <std::size_t N>
void read_labels(py::dict& record, py::handle lines, const std::array<const char*, N>& labels) {
    for (const char* label : labels) {
        py::str name(label);
        py::object marker = tk::concat({tk::name<">">(), name, tk::name<":<">()});
        py::object value = find(lines, marker, 1, tk::name<">">(), tk::name<"</td>">());
        if (std::string(label) == "Order Code")
            record[tk::name<"Product Code">()] = value;
        else
            record[name] = value;
    }
}

void set_labels(py::handle self, bool layout2017) {
    const char* const names[] = {"_strEventFlag", "_strEvent",      "_strStatus",
                                 "_strApplTag",   "_strVendorName", "_strSysUptime"};
    const char* const v2017[] = {"eventFlag",  "event",        "status", "applicationSpecificTag",
                                 "vendorName", "System uptime"};
    const char* const older[] = {"EventFlag", "Event",      "Status",
                                 "ApplTag",   "VendorName", "System Uptime"};
    for (std::size_t i = 0; i < 6; ++i)
        tk::set(self, py::str(names[i]), py::str(layout2017 ? v2017[i] : older[i]));
}

// The web version of "/log.htm", or of the AddSvnRev block and "/js/SvnRev.js".
py::object web_version(py::handle self, py::handle lines) {
    try {
        return find(lines, tk::name<"Web Version">(), 1, tk::name<">">(), tk::name<"</td>">());
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
    }
    try {
        py::object rev = find(lines, tk::name<"function AddSvnRev()">(), 2,
                              tk::name<"rev.textContent = \"">(), tk::name<"\"">());
        py::object svn = find(html(self, tk::name<"/js/SvnRev.js">()), tk::name<"SvnRevision=">(),
                              0, tk::name<"\"">(), tk::name<"\"">());
        return tk::concat({tk::str_of(rev), tk::str_of(svn)});
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
        return py::object();
    }
}

py::object lines_of(py::handle response, py::handle encoding, py::handle errors) {
    py::object text = tk::call_method(tk::get(response, tk::name<"data">()), tk::name<"decode">(),
                                      encoding, errors);
    return tk::call_method(text, tk::name<"splitlines">());
}

// value → table.get(value, value)
py::object mapped(py::handle table, py::handle value) {
    py::object found = tk::optional_item(table, value);
    return found ? found : tk::borrow(value);
}

py::dict table(std::initializer_list<std::pair<const char*, const char*>> entries) {
    py::dict d;
    for (const auto& [key, value] : entries)
        d[py::str(key)] = py::str(value);
    return d;
}

}  // namespace

namespace BalluffMasterDriver {

py::object init(py::handle self, py::handle baseDrv, py::handle address, py::handle options,
                py::handle connect) {
    const bool given = !address.is_none() && tk::truthy(address);
    if (given) {
        py::object resolved =
            tk::call_method(attr<"IoddBaseDriver">(), tk::name<"_targetToAddress">(), address);
        if (tk::truthy(
                tk::call_method(registry(), tk::name<"checkActiveMasterDriver">(), resolved)))
            tk::raise_pellisk<"DriverException">(
                tk::concat({tk::name<"Master already active for ">(), tk::str_of(resolved)}));
    }
    tk::call_method(baseDrv, tk::name<"initHttp">());
    tk::set(self, tk::name<"_version">(), text<"1.5.0">());
    tk::set(self, tk::name<"_build">(), text<"0005">());
    tk::set(self, tk::name<"_datum">(), text<"2021/10/13">());
    for (py::handle name :
         {tk::name<"_FwMode">(), tk::name<"_strEventFlag">(), tk::name<"_strEvent">(),
          tk::name<"_strStatus">(), tk::name<"_strApplTag">(), tk::name<"_strVendorName">()})
        tk::set(self, name, Py_None);
    tk::call_method(attr<"TmgIpMasterDriver">(), tk::name<"__init__">(), self, baseDrv, address,
                    options, connect);
    if (!given)
        return py::none();
    try {
        py::object version =
            tk::item(tk::get(self, tk::name<"_masterInfo">()), tk::name<"Web Version">());
        py::object head = tk::steal(PySequence_GetSlice(tk::str_of(version).ptr(), 0, 3));
        py::object web = tk::steal(PyFloat_FromString(head.ptr()));
        tk::set(self, tk::name<"webVersion">(), web);
        py::object cls = attr<"BalluffMasterDriver">().attr(
            tk::compare(web, py::float_(2.0), Py_LT) ? tk::name<"BalluffMasterCommandsV1">()
                                                     : tk::name<"BalluffMasterCommandsV2">());
        tk::set(self, tk::name<"commands">(), cls(self));
    } catch (py::error_already_set&) {
        // Without a usable web version no driver results: the master the base
        // constructor connected and registered is released again.
        try {
            if (tk::truthy(tk::call_method(self, tk::name<"connected">())))
                tk::call_method_kw<"force">(self, tk::name<"disconnect">(), {},
                                            {py::handle(Py_True)});
        } catch (py::error_already_set&) {
        }
        try {
            tk::call_method(registry(), tk::name<"removeMasterDriver">(), tmgutil::address(self),
                            py::handle(Py_True));
        } catch (py::error_already_set&) {
        }
        throw;
    }
    return py::none();
}

py::object getDriverInfo(py::handle self) {
    py::dict info;
    info[tk::name<"name">()] = tk::call_method(self, tk::name<"driverName">());
    info[tk::name<"version">()] = tk::get(self, tk::name<"_version">());
    info[tk::name<"build">()] = tk::get(self, tk::name<"_build">());
    info[tk::name<"date">()] = tk::get(self, tk::name<"_datum">());
    return info;
}

py::object getMasterWebServerInfo(py::handle self) {
    try {
        py::object root = tk::call_method(self, tk::name<"_getHtml">(), tk::name<"/">(),
                                          tk::name<"ascii">(), tk::name<"ignore">());
        py::object product;
        try {
            product =
                find(root, tk::name<"var productName = ">(), 0, tk::name<"\"">(), tk::name<"\"">());
        } catch (py::error_already_set& e) {
            if (!is_failure(e))
                throw;
            product = tk::borrow(tk::name<"">());
        }
        long mode = 2016;
        try {
            find(root, tk::name<">Order Code:<">(), 1, tk::name<">">(), tk::name<"</td>">());
        } catch (py::error_already_set& e) {
            if (!is_failure(e))
                throw;
            mode = 2013;
        }
        py::object lines = root;
        if (mode > 2013 && !tk::truthy(product)) {
            product =
                find(html(self, tk::name<"/js/BniData.js">()), tk::name<"Bni.tmpProductName = ">(),
                     0, tk::name<"\"">(), tk::name<"\"">());
            mode = 2017;
        }
        tk::set(self, tk::name<"_FwMode">(), py::int_(mode));
        if (mode == 2013)
            lines = html(self, tk::name<"/home.htm">());
        py::dict record;
        record[tk::name<"Product Name">()] = product;
        if (mode == 2013)
            read_labels(record, lines, kLabels2013);
        else
            read_labels(record, lines, kLabels2016);
        record[tk::name<"PLC Connection">()] = find(lines, tk::name<"id=\"plcConnection\"">(), 0,
                                                    tk::name<">">(), tk::name<"</td>">());
        set_labels(self, mode >= 2017);
        return record;
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
        return py::none();
    }
}

py::object getMasterInfo(py::handle self) {
    py::object info =
        tk::call_method(attr<"TmgIpMasterDriver">(), tk::name<"getMasterInfo">(), self);
    py::object web = tk::call_method(self, tk::name<"getMasterWebServerInfo">());
    if (!web.is_none() && tk::truthy(web))
        tk::call_method(info, tk::name<"update">(), web);
    try {
        py::object lines = html(self, tk::name<"/log.htm">());
        if (py::object version = web_version(self, lines))
            tk::set_item(info, tk::name<"Web Version">(), version);
        py::object millis = find(lines, tk::get(self, tk::name<"_strSysUptime">()), 1,
                                 tk::name<"RunTimeManip(">(), tk::name<")">(), 4);
        tk::set_item(info, tk::name<"System uptime secs">(),
                     tk::steal(PyNumber_TrueDivide(tk::steal(PyNumber_Long(millis.ptr())).ptr(),
                                                   py::float_(1000.0).ptr())));
        tk::set_item(info, tk::name<"Free flash space">(),
                     find(lines, tk::name<"Free flash space:">(), 1, tk::name<"<td>">(),
                          tk::name<"</td>">()));
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
    }
    tk::set(self, tk::name<"_masterInfo">(), info);
    return info;
}

py::object _getHtml(py::handle self, py::handle addr, py::handle encoding, py::handle errors) {
    py::object response =
        tk::call_method(base_of(self), tk::name<"getHttp">(), path(self, addr), py::none());
    return lines_of(response, encoding, errors);
}

py::object _postHtmlRaw(py::handle self, py::handle addr, py::handle data, py::handle auth) {
    py::object body = tk::borrow(data);
    if (PyUnicode_Check(data.ptr()))
        body = tk::call_method(data, tk::name<"encode">(), tk::name<"utf-8">());
    else if (PyDict_Check(data.ptr()))
        body = tk::call_method(tk::call(attr<"urlencode">(), data), tk::name<"encode">(),
                               tk::name<"utf-8">());
    py::object headers = py::none();
    if (!auth.is_none() && tk::truthy(auth)) {
        py::object credentials = tk::concat(
            {tk::str_of(tk::item(auth, 0)), tk::name<":">(), tk::str_of(tk::item(auth, 1))});
        headers = tk::call_method_kw<"basic_auth">(attr<"urllib3">(), tk::name<"make_headers">(),
                                                   {}, {credentials});
    }
    return tk::call_method(base_of(self), tk::name<"postHttp">(), path(self, addr), body, headers);
}

py::object _postHtml(py::handle self, py::handle addr, py::handle data, py::handle auth) {
    py::object response = tk::call_method(self, tk::name<"_postHtmlRaw">(), addr, data, auth);
    return lines_of(response, tk::name<"utf-8">(), tk::name<"strict">());
}

py::object _getJson(py::handle self, py::handle addr) {
    py::object response =
        tk::call_method(base_of(self), tk::name<"getHttp">(), path(self, addr), py::none());
    py::object text = tk::call_method(tk::get(response, tk::name<"data">()), tk::name<"decode">(),
                                      tk::name<"utf-8">());
    return tk::call_method_kw<"object_pairs_hook">(attr<"json">(), tk::name<"loads">(), {text},
                                                   {attr<"OrderedDict">()});
}

py::object _findLineData(py::handle lines, py::handle name, py::handle addLines, py::handle prefix,
                         py::handle suffix, py::handle maxLines) {
    py::object found =
        tk::call(tk::pellisk<"find_line_data">(), lines, name, addLines, prefix, suffix, maxLines);
    if (found.is_none())
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::name<"Identifier \"">(), tk::str_of(name), tk::name<"\" not found">()}));
    return found;
}

py::object driverName() { return text<"Balluff">(); }

}  // namespace BalluffMasterDriver

namespace BalluffMasterDriver::BalluffMasterCommandsV1 {

namespace {

py::object post(py::handle self, const char* addr, py::handle data) {
    return tk::call_method(commands_master(self), tk::name<"_postHtml">(), py::str(addr), data);
}

}  // namespace

py::object configNames(py::handle self, py::handle name, py::handle location, py::handle contact) {
    py::object values[3] = {tk::borrow(name), tk::borrow(location), tk::borrow(contact)};
    static const char* const keys[3] = {"Name", "Location", "Contact"};
    static const char* const fields[3] = {"ModuleDesc", "ModuleLoca", "ModuleCont"};
    if (PyDict_Check(name.ptr())) {
        py::object folded =
            tk::call(attr<"case_insensitive_dict">().attr(tk::name<"CaseInsensitiveDict">()), name);
        for (std::size_t i = 0; i < 3; ++i)
            values[i] = tk::call_method(folded, tk::name<"get">(), py::str(keys[i]));
    }
    py::dict form;
    long given = 3;
    py::object info;
    for (std::size_t i = 0; i < 3; ++i) {
        if (values[i].is_none()) {
            if (!info)
                info = tk::call_method(commands_master(self), tk::name<"getMasterInfo">());
            values[i] = tk::item(info, py::str(keys[i]));
            --given;
        }
        form[py::str(fields[i])] = values[i];
    }
    if (given > 0) {
        post(self, "/config.htm", form);
        return py::none();
    }
    py::dict names;
    for (std::size_t i = 0; i < 3; ++i)
        names[py::str(keys[i])] = values[i];
    return names;
}

py::object login(py::handle self, py::handle password) {
    py::dict form;
    form[tk::name<"Password">()] = password;
    py::object lines = post(self, "/user.htm", form);
    py::object result =
        find(lines, tk::name<"chkDialog()">(), 1, tk::name<"switch (\"">(), tk::name<"\")">());
    py::object message;
    if (tk::length(result) != 1)
        message = tk::borrow(tk::name<"unknown result">());
    else
        message = find(lines, tk::concat({tk::name<"case \"">(), result, tk::name<"\"">()}), 3,
                       tk::name<" = \"">(), tk::name<"\"">());
    if (!tk::compare(message, tk::name<"Successfully logged in.">(), Py_EQ))
        tk::raise_pellisk<"DriverException">(
            tk::concat({tk::name<"Login failed: ">(), tk::str_of(message)}));
    return py::none();
}

py::object logout(py::handle self) {
    post(self, "/user.htm", tk::name<"Logout=Logout">());
    return py::none();
}

py::object reboot(py::handle self, py::handle user, py::handle password) {
    py::object response =
        tk::call_method(commands_master(self), tk::name<"_postHtmlRaw">(), tk::name<"/reset">(),
                        tk::name<"cnf=true">(), py::make_tuple(user, password));
    py::object status = tk::get(response, tk::name<"status">());
    if (!tk::compare(status, tk::integer<200>(), Py_EQ))
        tk::raise_pellisk<"DriverException">(tk::concat(
            {tk::name<"Reboot failed: ">(), tk::str_of(tk::get(response, tk::name<"reason">())),
             tk::name<" (">(), tk::str_of(status), tk::name<")">()}));
    return py::none();
}

py::object getLog(py::handle self) {
    static const char* const severities[] = {"Emergency", "Alert",  "Critical",      "Error",
                                             "Warning",   "Notice", "Informational", "Debug"};
    static const char* const origins[] = {"ECT",  "EIP", "ETH",  "HTTP", "IOL_DEVICE", "IOL_MASTER",
                                          "LLDP", "PNS", "SNMP", "SYS",  "UDP",        "WEB_IF"};
    py::object entries =
        tk::call_method(commands_master(self), tk::name<"_getJson">(), tk::name<"/log.jsn">());
    if (PyUnicode_Check(tk::item(entries, 0).ptr()))
        return py::list();
    for (py::handle entry : entries) {
        const long long severity = tk::as_int64(tk::item(entry, 1));
        const long long origin = tk::as_int64(tk::item(entry, 3));
        if (severity < 0 || severity >= 8 || origin < 0 || origin >= 12)
            tk::raise_builtin(PyExc_IndexError, "list index out of range");
        tk::set_item(entry, py::int_(1), py::str(severities[severity]));
        tk::set_item(entry, py::int_(3), py::str(origins[origin]));
    }
    return entries;
}

py::object clearLog(py::handle self) {
    post(self, "/intf.jsn", tk::name<"command=ClearLog">());
    return py::none();
}

py::object getStatus(py::handle self, py::handle decode) {
    static const py::dict* const leds = new py::dict(table({{"bkst", "off"},
                                                            {"gnst", "green"},
                                                            {"rdst", "red"},
                                                            {"yest", "yellow"},
                                                            {"rdfl", "red flashing"},
                                                            {"gnfl", "green flashing"}}));
    static const py::dict* const fields = new py::dict(table({{"MODST", "SF"}, {"NETST", "BF"}}));
    static const py::dict* const decodes = [] {
        py::dict supply = table({{"green", "OK"}, {"red", "Error"}, {"red flashing", "Low"}});
        auto* d = new py::dict();
        for (const char* led : {"US", "UA", "US2", "UA2"})
            (*d)[py::str(led)] = supply;
        (*d)["SF"] = table(
            {{"off", "No Error"}, {"red", "System Error"}, {"red flashing", "DCP signal service"}});
        (*d)["BF"] = table({{"off", "No Error"},
                            {"red", "No link or slow speed"},
                            {"red flashing", "No data exchange or no config"}});
        (*d)["cq"] = table({{"off", "0"},
                            {"green", "IO-Link"},
                            {"yellow", "1"},
                            {"red", "short circuit"},
                            {"red flashing", "wrong device or data management failed"},
                            {"green flashing", "n.C."}});
        (*d)["dio"] = table(
            {{"off", "0"}, {"yellow", "1"}, {"red", "> Imax"}, {"red flashing", "short circuit"}});
        return d;
    }();
    const bool decoding = tk::truthy(decode);
    auto value = [&](py::handle code, py::handle led) {
        py::object colour = mapped(*leds, code);
        if (!decoding)
            return colour;
        py::object meanings = tk::optional_item(*decodes, led);
        return meanings ? mapped(meanings, colour) : colour;
    };
    py::object master = commands_master(self);
    py::object record =
        tk::item(tk::call_method(master, tk::name<"_getJson">(), tk::name<"/index.jsn">()), 0);
    const long long n = tk::as_int64(tk::get(master, tk::name<"numPorts">()));
    py::list cq, dio;
    for (long long p = 0; p < n; ++p) {
        char key[32];
        std::snprintf(key, sizeof key, "p%02lldLed", 2 * p);
        cq.append(value(tk::item(record, py::str(key)), tk::name<"cq">()));
        std::snprintf(key, sizeof key, "p%02lldLed", 2 * p + 1);
        dio.append(value(tk::item(record, py::str(key)), tk::name<"dio">()));
    }
    py::dict result;
    result[tk::name<"C/Q">()] = cq;
    result[tk::name<"DIO">()] = dio;
    for (const char* web : {"US", "UA", "MODST", "NETST", "US2", "UA2"}) {
        py::str key(web);
        py::object name = mapped(*fields, key);
        result[name] = value(tk::item(record, key), name);
    }
    return result;
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV1

namespace BalluffMasterDriver::BalluffMasterCommandsV2 {

py::object getRTC(py::handle self, py::handle format) {
    py::object master = tk::get(self, tk::name<"_master">());
    py::object reply = tk::call_method_kw<"raiseErr">(
        base_of(master), tk::name<"_processTMG">(),
        {address(master), bytes(tmg::frame(tmg::code::kReadClock, 0)),
         tk::get(self, tk::name<"_stat">())},
        {py::handle(Py_False)});
    py::object payload = tk::item(reply, 0);
    Buffer p(payload.is_none() ? py::object(py::bytes()) : payload);
    py::object seconds = int_from_be(p.view());
    py::object dt = attr<"datetime">().attr(tk::name<"datetime">());
    py::object epoch = dt(1970, 1, 1);
    py::object delta =
        tk::call_method_kw<"seconds">(attr<"datetime">(), tk::name<"timedelta">(), {}, {seconds});
    py::object value = tk::steal(PyNumber_Add(epoch.ptr(), delta.ptr()));
    if (format.is_none() || !tk::truthy(format))
        return value;
    return tk::call_method(value, tk::name<"strftime">(), format);
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV2

}  // namespace velmora::vendor
