// BalluffMasterDriver and its command sets: a VAV-OD master with a web server
// for identity, names, login, reboot, log, LEDs; its clock over TMG.
#include "driver_base/transports/ip/http_exchange.h"
#include "driver_base/transports/ip/http_reply.h"
#include "vendor_drivers/tmg/codec/tmg_net.h"
#include "vendor_drivers/tmg/tmg_ip.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

py::object path(py::handle self, py::handle addr) {
    return tk::steal(PyNumber_Add(address(self).ptr(), addr.ptr()));
}

py::object find(py::handle lines, py::handle name, long addLines, py::handle prefix,
                py::handle suffix, long maxLines = 3) {
    return tk::call_method(attr<"BalluffMasterDriver">(), "_findLineData"_n, lines, name,
                           py::int_(addLines), prefix, suffix, py::int_(maxLines));
}

py::object html(py::handle self, py::handle addr) {
    return tk::call_method(self, "_getHtml"_n, addr);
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
        py::object marker = tk::concat({">"_n, name, ":<"_n});
        py::object value = find(lines, marker, 1, ">"_n, "</td>"_n);
        if (std::string(label) == "Order Code")
            record["Product Code"_n] = value;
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

// The web version "/log.htm" names, or null with `rev`, the first part of it
// that its AddSvnRev block names (the rest is in "/js/SvnRev.js"), or
// neither.
py::object web_version(py::handle lines, py::object& rev) {
    try {
        return find(lines, "Web Version"_n, 1, ">"_n, "</td>"_n);
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
    }
    try {
        rev = find(lines, "function AddSvnRev()"_n, 2, "rev.textContent = \""_n, "\""_n);
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
    }
    return py::object();
}

// The number the first three characters of a web version give ("2.1.3": 2.1),
// which chooses the command set; null when they give none.
py::object web_number(py::handle version) {
    py::object head = tk::steal(PySequence_GetSlice(tk::str_of(version).ptr(), 0, 3));
    return tk::steal_unless(PyFloat_FromString(head.ptr()), PyExc_ValueError);
}

// Runs step() on a page being judged: a failure refuses the page (its
// connection closed) and comes back, to be raised once what comes after it
// has been read.
template <class Step>
std::optional<py::error_already_set> refusing(Step&& step) {
    try {
        step();
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
        korrin::ip::refuse();
        return std::move(e);
    }
    return std::nullopt;
}

// The page `addr` read and judged(lines) as one exchange: a page that lacks
// what judge looks for is refused.
template <class Judge>
auto judged_page(py::handle self, py::handle addr, Judge&& judge) {
    return korrin::ip::judged([&] { return judge(html(self, addr)); });
}

py::object lines_of(py::handle response, py::handle encoding, py::handle errors) {
    py::object text = tk::call_method(tk::get(response, "data"_n), "decode"_n, encoding, errors);
    return tk::call_method(text, "splitlines"_n);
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
            tk::call_method(attr<"IoddBaseDriver">(), "_targetToAddress"_n, address);
        if (tk::truthy(tk::call_method(registry(), "checkActiveMasterDriver"_n, resolved)))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Master already active for "_n, tk::str_of(resolved)}));
    }
    tk::call_method(baseDrv, "initHttp"_n);
    tk::set(self, "_version"_n, text<"1.5.0">());
    tk::set(self, "_build"_n, text<"0005">());
    tk::set(self, "_datum"_n, text<"2021/10/13">());
    for (py::handle name : {"_FwMode"_n, "_strEventFlag"_n, "_strEvent"_n, "_strStatus"_n,
                            "_strApplTag"_n, "_strVendorName"_n})
        tk::set(self, name, Py_None);
    tk::call_method(attr<"TmgIpMasterDriver">(), "__init__"_n, self, baseDrv, address, options,
                    connect);
    if (!given)
        return py::none();
    try {
        // The web version's number was judged with the pages it came from.
        py::object info = tk::get(self, "_masterInfo"_n);
        py::object version =
            info.is_none() ? py::object() : tk::optional_item(info, "Web Version"_n);
        py::object web = version ? web_number(version) : py::object();
        if (!web)
            tk::raise_pellisk<"DriverException">(
                tk::concat({"No usable web version from Balluff master "_n,
                            tk::str_of(tmgutil::address(self))}));
        tk::set(self, "webVersion"_n, web);
        py::object cls = attr<"BalluffMasterDriver">().attr(tk::compare(web, py::float_(2.0), Py_LT)
                                                                ? "BalluffMasterCommandsV1"_n
                                                                : "BalluffMasterCommandsV2"_n);
        tk::set(self, "commands"_n, cls(self));
    } catch (py::error_already_set&) {
        // Without a usable web version no driver results: the master the base
        // constructor connected and registered is released again.
        try {
            if (tk::truthy(tk::call_method(self, "connected"_n)))
                tk::call_method_kw<"force">(self, "disconnect"_n, {}, {py::handle(Py_True)});
        } catch (py::error_already_set&) {
        }
        try {
            tk::call_method(registry(), "removeMasterDriver"_n, tmgutil::address(self),
                            py::handle(Py_True));
        } catch (py::error_already_set&) {
        }
        throw;
    }
    return py::none();
}

py::object getDriverInfo(py::handle self) {
    py::dict info;
    info["name"_n] = tk::call_method(self, "driverName"_n);
    info["version"_n] = tk::get(self, "_version"_n);
    info["build"_n] = tk::get(self, "_build"_n);
    info["date"_n] = tk::get(self, "_datum"_n);
    return info;
}

py::object getMasterWebServerInfo(py::handle self) {
    try {
        // Each page is judged whole before the next request; a label it lacks
        // refuses it, and the record is dropped once the layout is known.
        long mode = 2016;
        py::object product;
        py::dict labels;
        std::optional<py::error_already_set> missing;
        auto read_table = [&](py::handle lines) {
            missing = refusing([&] {
                if (mode == 2013)
                    read_labels(labels, lines, kLabels2013);
                else
                    read_labels(labels, lines, kLabels2016);
                labels["PLC Connection"_n] =
                    find(lines, "id=\"plcConnection\""_n, 0, ">"_n, "</td>"_n);
            });
        };
        korrin::ip::judged([&] {
            py::object root = tk::call_method(self, "_getHtml"_n, "/"_n, "ascii"_n, "ignore"_n);
            try {
                product = find(root, "var productName = "_n, 0, "\""_n, "\""_n);
            } catch (py::error_already_set& e) {
                if (!is_failure(e))
                    throw;
                product = tk::borrow(""_n);
            }
            try {
                find(root, ">Order Code:<"_n, 1, ">"_n, "</td>"_n);
            } catch (py::error_already_set& e) {
                if (!is_failure(e))
                    throw;
                mode = 2013;
            }
            if (mode > 2013)
                read_table(root);
        });
        if (mode > 2013 && !tk::truthy(product)) {
            product = judged_page(self, "/js/BniData.js"_n, [&](py::handle lines) {
                return find(lines, "Bni.tmpProductName = "_n, 0, "\""_n, "\""_n);
            });
            mode = 2017;
        }
        tk::set(self, "_FwMode"_n, py::int_(mode));
        if (mode == 2013)
            judged_page(self, "/home.htm"_n, read_table);
        if (missing)
            throw *missing;
        py::dict record;
        record["Product Name"_n] = product;
        for (auto [label, value] : labels)
            record[label] = value;
        set_labels(self, mode >= 2017);
        return record;
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
        return py::none();
    }
}

py::object getMasterInfo(py::handle self) {
    py::object info = tk::call_method(attr<"TmgIpMasterDriver">(), "getMasterInfo"_n, self);
    py::object web = tk::call_method(self, "getMasterWebServerInfo"_n);
    if (!web.is_none() && tk::truthy(web))
        tk::call_method(info, "update"_n, web);
    try {
        // The log page judged whole (a field it lacks refuses it; the fields
        // before it are kept), with the script that holds the rest of its web
        // version where the page names only a part of it (its own exchange,
        // inside the page's) and the number that version gives: no version, or
        // one that gives none, refuses the pages it came from and is left out.
        py::object version, rev, uptime, flash;
        judged_page(self, "/log.htm"_n, [&](py::handle lines) {
            version = web_version(lines, rev);
            auto missing = refusing([&] {
                py::object millis =
                    find(lines, tk::get(self, "_strSysUptime"_n), 1, "RunTimeManip("_n, ")"_n, 4);
                uptime = tk::steal(PyNumber_TrueDivide(tk::steal(PyNumber_Long(millis.ptr())).ptr(),
                                                       py::float_(1000.0).ptr()));
            });
            if (!missing)
                missing = refusing(
                    [&] { flash = find(lines, "Free flash space:"_n, 1, "<td>"_n, "</td>"_n); });
            if (!version && rev)
                try {
                    py::object svn = judged_page(self, "/js/SvnRev.js"_n, [](py::handle script) {
                        return find(script, "SvnRevision="_n, 0, "\""_n, "\""_n);
                    });
                    version = tk::concat({tk::str_of(rev), tk::str_of(svn)});
                } catch (py::error_already_set& e) {
                    if (!is_failure(e))
                        throw;
                }
            if (!version || !web_number(version)) {
                korrin::ip::refuse();
                version = py::object();
            }
        });
        if (version)
            tk::set_item(info, "Web Version"_n, version);
        if (uptime)
            tk::set_item(info, "System uptime secs"_n, uptime);
        if (flash)
            tk::set_item(info, "Free flash space"_n, flash);
    } catch (py::error_already_set& e) {
        if (!is_failure(e))
            throw;
    }
    tk::set(self, "_masterInfo"_n, info);
    return info;
}

py::object _getHtml(py::handle self, py::handle addr, py::handle encoding, py::handle errors) {
    return korrin::ip::judged([&] {
        py::object response =
            tk::call_method(base_of(self), "getHttp"_n, path(self, addr), py::none());
        return lines_of(response, encoding, errors);
    });
}

py::object _postHtmlRaw(py::handle self, py::handle addr, py::handle data, py::handle auth) {
    py::object body = tk::borrow(data);
    if (PyUnicode_Check(data.ptr()))
        body = tk::call_method(data, "encode"_n, "utf-8"_n);
    else if (PyDict_Check(data.ptr()))
        body = tk::call_method(tk::call(attr<"urlencode">(), data), "encode"_n, "utf-8"_n);
    py::object headers = py::none();
    if (!auth.is_none() && tk::truthy(auth)) {
        py::object credentials =
            tk::concat({tk::str_of(tk::item(auth, 0)), ":"_n, tk::str_of(tk::item(auth, 1))});
        headers = tk::call_method_kw<"basic_auth">(attr<"urllib3">(), "make_headers"_n, {},
                                                   {credentials});
    }
    return tk::call_method(base_of(self), "postHttp"_n, path(self, addr), body, headers);
}

py::object _postHtml(py::handle self, py::handle addr, py::handle data, py::handle auth) {
    return korrin::ip::judged([&] {
        py::object response = tk::call_method(self, "_postHtmlRaw"_n, addr, data, auth);
        return lines_of(response, "utf-8"_n, "strict"_n);
    });
}

py::object _getJson(py::handle self, py::handle addr) {
    return korrin::ip::judged([&] {
        py::object response =
            tk::call_method(base_of(self), "getHttp"_n, path(self, addr), py::none());
        py::object text = tk::call_method(tk::get(response, "data"_n), "decode"_n, "utf-8"_n);
        return tk::call_method_kw<"object_pairs_hook">(attr<"json">(), "loads"_n, {text},
                                                       {attr<"OrderedDict">()});
    });
}

py::object _findLineData(py::handle lines, py::handle name, py::handle addLines, py::handle prefix,
                         py::handle suffix, py::handle maxLines) {
    py::object found =
        tk::call(tk::pellisk<"find_line_data">(), lines, name, addLines, prefix, suffix, maxLines);
    if (found.is_none())
        tk::raise_pellisk<"DriverException">(
            tk::concat({"Identifier \""_n, tk::str_of(name), "\" not found"_n}));
    return found;
}

py::object driverName() { return text<"Balluff">(); }

}  // namespace BalluffMasterDriver

namespace BalluffMasterDriver::BalluffMasterCommandsV1 {

namespace {

py::object post(py::handle self, const char* addr, py::handle data) {
    return tk::call_method(commands_master(self), "_postHtml"_n, py::str(addr), data);
}

}  // namespace

py::object configNames(py::handle self, py::handle name, py::handle location, py::handle contact) {
    py::object values[3] = {tk::borrow(name), tk::borrow(location), tk::borrow(contact)};
    static const char* const keys[3] = {"Name", "Location", "Contact"};
    static const char* const fields[3] = {"ModuleDesc", "ModuleLoca", "ModuleCont"};
    if (PyDict_Check(name.ptr())) {
        py::object folded =
            tk::call(attr<"case_insensitive_dict">().attr("CaseInsensitiveDict"_n), name);
        for (std::size_t i = 0; i < 3; ++i)
            values[i] = tk::call_method(folded, "get"_n, py::str(keys[i]));
    }
    long given = 0;
    for (const py::object& value : values)
        given += !value.is_none();
    if (given < 3) {
        // The names not given, read from one master info, each judged in the
        // exchange of the pages it came from: a page layout without one (2013's)
        // is refused and nothing is posted.
        py::object master = commands_master(self);
        korrin::ip::judged([&] {
            py::object info = tk::call_method(master, "getMasterInfo"_n);
            for (std::size_t i = 0; i < 3; ++i) {
                if (!values[i].is_none())
                    continue;
                py::str key(keys[i]);
                values[i] = PyDict_Check(info.ptr()) ? tk::optional_item(info, key) : py::object();
                if (!values[i])
                    tk::raise_pellisk<"DriverException">(
                        tk::concat({"No \""_n, key, "\" in the master info of "_n,
                                    tk::str_of(address(master))}));
            }
        });
    }
    if (given > 0) {
        py::dict form;
        for (std::size_t i = 0; i < 3; ++i)
            form[py::str(fields[i])] = values[i];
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
    form["Password"_n] = password;
    // The answer page judged whole: the result of its dialog.
    py::object message = korrin::ip::judged([&] {
        py::object lines = post(self, "/user.htm", form);
        py::object result = find(lines, "chkDialog()"_n, 1, "switch (\""_n, "\")"_n);
        if (tk::length(result) != 1)
            return py::object(tk::borrow("unknown result"_n));
        return find(lines, tk::concat({"case \""_n, result, "\""_n}), 3, " = \""_n, "\""_n);
    });
    if (!tk::compare(message, "Successfully logged in."_n, Py_EQ))
        tk::raise_pellisk<"DriverException">(tk::concat({"Login failed: "_n, tk::str_of(message)}));
    return py::none();
}

py::object logout(py::handle self) {
    post(self, "/user.htm", "Logout=Logout"_n);
    return py::none();
}

py::object reboot(py::handle self, py::handle user, py::handle password) {
    // A status of 201 to 204 is no answer of this request: refused too.
    korrin::ip::judged([&] {
        py::object response = tk::call_method(commands_master(self), "_postHtmlRaw"_n, "/reset"_n,
                                              "cnf=true"_n, py::make_tuple(user, password));
        py::object status = tk::get(response, "status"_n);
        if (!tk::compare(status, tk::integer<200>(), Py_EQ))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Reboot failed: "_n, tk::str_of(tk::get(response, "reason"_n)), " ("_n,
                            tk::str_of(status), ")"_n}));
    });
    return py::none();
}

py::object getLog(py::handle self) {
    static const char* const severities[] = {"Emergency", "Alert",  "Critical",      "Error",
                                             "Warning",   "Notice", "Informational", "Debug"};
    static const char* const origins[] = {"ECT",  "EIP", "ETH",  "HTTP", "IOL_DEVICE", "IOL_MASTER",
                                          "LLDP", "PNS", "SNMP", "SYS",  "UDP",        "WEB_IF"};
    py::object master = commands_master(self);
    // The log judged whole: each entry a list whose severity and origin are
    // indices of the tables.
    return korrin::ip::judged([&]() -> py::object {
        const korrin::ip::InvalidReply r(korrin::ip::At{address(master)}, "/log.jsn"_n);
        py::list entries = r.list(tk::call_method(master, "_getJson"_n, "/log.jsn"_n));
        Py_ssize_t n = PyList_GET_SIZE(entries.ptr());
        if (n == 0)
            r.missing({}, "[0]"_n);
        if (PyUnicode_Check(PyList_GET_ITEM(entries.ptr(), 0)))
            return py::list();  // the master's way of saying it has none
        auto index = [&](py::handle entry, const std::string& at, Py_ssize_t k, long long end,
                         py::handle what) {
            std::string path = at + "[" + std::to_string(k) + "]";
            if (PyList_GET_SIZE(entry.ptr()) <= k)
                r.missing({}, py::str(path));
            py::object value = r.integer(PyList_GET_ITEM(entry.ptr(), k), path);
            std::optional<std::int64_t> v = tk::int_value(value);
            if (!v || *v < 0 || *v >= end)
                r.fail(tk::concat({"\""_n, py::str(path), "\" is no "_n, what}));
            return static_cast<std::size_t>(*v);
        };
        for (Py_ssize_t i = 0; i < n; ++i) {
            std::string at = "[" + std::to_string(i) + "]";
            py::list entry = r.list(PyList_GET_ITEM(entries.ptr(), i), at);
            std::size_t severity = index(entry, at, 1, 8, "severity"_n);
            std::size_t origin = index(entry, at, 3, 12, "origin"_n);
            tk::set_item(entry, py::int_(1), py::str(severities[severity]));
            tk::set_item(entry, py::int_(3), py::str(origins[origin]));
        }
        return std::move(entries);
    });
}

py::object clearLog(py::handle self) {
    post(self, "/intf.jsn", "command=ClearLog"_n);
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
    // The status page judged whole: every LED of the record read, a colour code.
    return korrin::ip::judged([&] {
        const korrin::ip::InvalidReply r(korrin::ip::At{address(master)}, "/index.jsn"_n);
        py::list array = r.list(tk::call_method(master, "_getJson"_n, "/index.jsn"_n));
        if (PyList_GET_SIZE(array.ptr()) == 0)
            r.missing({}, "[0]"_n);
        py::object record = r.object(PyList_GET_ITEM(array.ptr(), 0), "[0]");
        auto led = [&](py::handle key) {
            return r.text_value(r.need(record, key, "[0]"), r.member_path("[0]", key));
        };
        const long long n = tk::as_int64(tk::get(master, "numPorts"_n));
        py::list cq, dio;
        for (long long p = 0; p < n; ++p) {
            char key[32];
            std::snprintf(key, sizeof key, "p%02lldLed", 2 * p);
            cq.append(value(led(py::str(key)), "cq"_n));
            std::snprintf(key, sizeof key, "p%02lldLed", 2 * p + 1);
            dio.append(value(led(py::str(key)), "dio"_n));
        }
        py::dict result;
        result["C/Q"_n] = cq;
        result["DIO"_n] = dio;
        for (const char* web : {"US", "UA", "MODST", "NETST", "US2", "UA2"}) {
            py::str key(web);
            py::object name = mapped(*fields, key);
            result[name] = value(led(key), name);
        }
        return result;
    });
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV1

namespace BalluffMasterDriver::BalluffMasterCommandsV2 {

py::object getRTC(py::handle self, py::handle format) {
    py::object master = tk::get(self, "_master"_n);
    py::object reply = tk::call_method_kw<"raiseErr">(
        base_of(master), "_processTMG"_n,
        {address(master), bytes(tmg::frame(tmg::code::kReadClock, 0)), tk::get(self, "_stat"_n)},
        {py::handle(Py_False)});
    py::object payload = tk::item(reply, 0);
    Buffer p(payload.is_none() ? py::object(py::bytes()) : payload);
    py::object seconds = int_from_be(p.view());
    py::object dt = attr<"datetime">().attr("datetime"_n);
    py::object epoch = dt(1970, 1, 1);
    py::object delta =
        tk::call_method_kw<"seconds">(attr<"datetime">(), "timedelta"_n, {}, {seconds});
    py::object value = tk::steal(PyNumber_Add(epoch.ptr(), delta.ptr()));
    if (format.is_none() || !tk::truthy(format))
        return value;
    return tk::call_method(value, "strftime"_n, format);
}

}  // namespace BalluffMasterDriver::BalluffMasterCommandsV2

}  // namespace velmora::vendor
