// RestMasterCommands.configNames, the Balluff login and the SICK command set
// (find-me, port owners, data items, the master's own API description).
//
// The Balluff password and session token go to the master and into the
// master's _auth only: no log line, exception text or JSON form holds them
// (the exchange's trace masks the members that carry them).
#include "vendor_drivers/rest/codec/rest_text.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

// self.getValue / setValue (adr[, value], masterNumber=1)
py::object on_master1(py::handle self, py::handle method, std::initializer_list<py::handle> args) {
    return tk::call_method_kw<"masterNumber">(self, method, args, {tk::integer<1>()});
}

// self.getDataValue / setDataValue (name[, value], base="api")
py::object sick_item(py::handle self, py::handle method, std::initializer_list<py::handle> args) {
    return tk::call_method_kw<"base">(self, method, args, {"api"_n});
}

long long port_count(py::handle self) {
    return tk::as_int64(tk::get(commands_master(self), "numPorts"_n));
}

void warn_description(py::handle self, const char* why) {
    py::object master = commands_master(self);
    tk::call_method(rest::logger(), "warning"_n, "%s %s: own API description not used: %s"_n,
                    tk::call_method(master, "driverName"_n), tk::get(master, "address"_n),
                    py::str(why));
}

}  // namespace

namespace RestMasterDriver::RestMasterCommands {

py::object configNames(py::handle self, py::handle names, py::handle kwargs) {
    bool given = !names.is_none() && tk::truthy(names);
    if (!given && !tk::truthy(kwargs)) {
        py::str resource(paths::master_adr(paths::Part(1LL)) + "identification");
        // The tags the master has, each a text, read in the exchange of their reply.
        return rest::judged(commands_master(self), resource, [&](const rest::Reply& r) {
            py::object ret = r.object(on_master1(self, "getValue"_n, {"identification"_n}));
            py::dict tags;
            for (py::handle tag : {"applicationSpecificTag"_n, "locationTag"_n, "functionTag"_n})
                if (tk::optional_item(ret, tag)) {
                    r.text(ret, tag);
                    tags[tag] = tk::item(ret, tag);
                }
            return tags;
        });
    }
    py::object record = tk::borrow(kwargs);
    if (!names.is_none()) {
        tk::call_method(names, "update"_n, kwargs);  // the given mapping, updated
        record = tk::borrow(names);
    }
    return on_master1(self, "setValue"_n, {"identification"_n, record});
}

}  // namespace RestMasterDriver::RestMasterCommands

namespace RestMasterDriver::BalluffRestMasterCommands {

py::object login(py::handle self, py::handle password, py::handle username) {
    py::dict body;
    body["username"] = username;
    body["password"] = password;
    py::object master = commands_master(self);
    // The session token, when there is one, read in the exchange of its reply.
    py::object token = korrin::ip::judged([&] {
        py::object reply = rest::get_tlg(master, text<"/api/balluff/v1/users/login">(),
                                         tk::get(self, "_stat"_n), body);
        if (!PyDict_Check(reply.ptr()))
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Login failed for "_n, tk::str_of(tk::get(master, "address"_n)),
                            ": no session"_n}));
        py::object token = tk::optional_item(reply, "JSESSIONID"_n);
        return token ? py::object(tk::concat({"Bearer "_n, tk::str_of(token)})) : py::none();
    });
    tk::set(master, "_auth"_n, token);
    return py::none();
}

}  // namespace RestMasterDriver::BalluffRestMasterCommands

namespace RestMasterDriver::SickRestMasterCommands {

py::object findMe(py::handle self, py::handle start) {
    py::dict data;
    data["Start"] = py::bool_(tk::truthy(start));
    sick_item(self, "setDataValue"_n, {"crown/ac/FindMe"_n, data});
    return py::none();
}

py::object getPortOwner(py::handle self, py::handle port) {
    if (port.is_none()) {
        py::list owners;
        for (long long p = 0; p < port_count(self); ++p)
            owners.append(getPortOwner(self, py::int_(p)));
        return owners;
    }
    py::str name(paths::owner_item(tk::as_int64(port)));
    return rest::judged(
        commands_master(self), tk::concat({"/api/"_n, name}), [&](const rest::Reply& r) {
            py::object data = sick_item(self, "getDataValue"_n, {name});
            std::string path = paths::member_path("data", std::string(name));
            py::object value = r.integer(r.need(r.object(data, "data"), name, "data"), path, false);
            py::object owner = tk::optional_item(tk::get(self, "_portOwners"_n), value);
            if (!owner)
                r.wrong(path, "a port owner");
            return owner;
        });
}

py::object setPortOwner(py::handle self, py::handle owner, py::handle port) {
    if (port.is_none()) {
        py::list replies;
        for (long long p = 0; p < port_count(self); ++p)
            replies.append(setPortOwner(self, owner, py::int_(p)));
        return replies;
    }
    std::optional<int> value;
    if (PyUnicode_Check(owner.ptr()))
        value = paths::owner_value(rest::utf8(owner, "owner"));
    if (!value)
        tk::raise_builtin(PyExc_ValueError, "Invalid port owner value");
    py::str name(paths::owner_item(tk::as_int64(port)));
    py::dict data;
    data[name] = *value;
    return sick_item(self, "setDataValue"_n, {name, data});
}

py::object getDataValue(py::handle self, py::handle adr, py::handle port, py::handle masterNumber,
                        py::handle device, py::handle base) {
    return korrin::ip::judged([&] {
        py::object ret = tk::call_method(self, "getValue"_n, adr, port, masterNumber, device, base);
        tk::call_method(self, "_checkRet"_n, ret);
        py::object data = tk::optional_item(ret, "data"_n);
        if (!data) {
            py::object resource =
                tk::call_method(self, "_getAdr"_n, port, masterNumber, device, adr, base);
            rest::Reply(commands_master(self), resource).missing("", "data"_n);
        }
        return data;
    });
}

// The SICK reply record: {"header": {"status": <integer>, "message": <text>}, "data"}.
py::object _checkRet(py::handle self, py::handle ret) {
    rest::Reply r(commands_master(self), py::none());
    py::object header = r.object(r.need(r.object(ret), "header"_n), "header");
    py::object status = r.integer(r.need(header, "status"_n, "header"), "header.status", false);
    if (tk::compare(status, tk::integer<0>(), Py_NE))
        tk::raise_pellisk<"DriverException">(py::str(
            paths::status_text(std::string(tk::str_of(r.need(header, "message"_n, "header"))),
                               std::string(tk::str_of(status)))));
    return py::none();
}

py::object setDataValue(py::handle self, py::handle adr, py::handle value, py::handle port,
                        py::handle masterNumber, py::handle device, py::handle base) {
    py::dict data;
    data["data"] = value;
    return korrin::ip::judged([&] {
        py::object ret =
            tk::call_method(self, "setValue"_n, adr, data, port, masterNumber, device, base);
        tk::call_method(self, "_checkRet"_n, ret);
        return ret;
    });
}

py::object _chkDlTree(py::handle self) {
    py::object master = commands_master(self);
    if (!tk::get(master, "_tree"_n).is_none())
        return py::none();
    py::object address = tk::get(master, "_commAddr"_n);
    py::object none = py::none();
    py::object stat = tk::get(self, "_stat"_n);
    py::object clock = attr<"time">().attr("time"_n);
    double start = py::cast<double>(tk::call(clock));
    // The description is judged whole (size, decode, shape) before the next
    // request; one passed over counts as refused.
    py::object document;
    auto passed_over = [&](const char* why) {
        korrin::ip::refuse();
        warn_description(self, why);
        tk::set(master, "_tree"_n, tk::integer<0>());
        return false;
    };
    bool usable;
    try {
        usable = korrin::ip::judged([&] {
            py::str adr(paths::base_adr() + "openapi");
            py::object body =
                rest::send(tk::get(master, "_sendRcv"_n), address, adr, none, stat,
                           tk::get(master, "_auth"_n), Py_False, tk::integer<0>(), none);
            if (!stat.is_none())
                tk::add_stat(stat, "receiveDuration"_n,
                             py::float_(py::cast<double>(tk::call(clock)) - start));
            // The body's size is judged before it is decoded.
            Py_ssize_t size = 0;
            if (PyUnicode_Check(body.ptr()) && !PyUnicode_AsUTF8AndSize(body.ptr(), &size))
                throw py::error_already_set();
            if (PyBytes_Check(body.ptr()))
                size = PyBytes_GET_SIZE(body.ptr());
            if (!paths::description_size_ok(static_cast<std::size_t>(size)))
                return passed_over("larger than 8 MiB");
            document = rest::decode_reply(address, body);
            rest::check_reply(address, document, none);
            paths::DescriptionShape shape;
            shape.mapping = PyDict_Check(document.ptr());
            if (shape.mapping) {
                py::object info = tk::optional_item(document, "info"_n);
                py::object tree = tk::optional_item(document, "paths"_n);
                shape.info_mapping = info && PyDict_Check(info.ptr());
                shape.paths_mapping = tree && PyDict_Check(tree.ptr());
            }
            if (!paths::description_shape_ok(shape))
                return passed_over("not an API description");
            return true;
        });
    } catch (py::error_already_set& e) {
        if (!rest::is<"RequestException">(e))
            throw;  // tried again on the next call
        tk::set(master, "_tree"_n, tk::integer<0>());
        return py::none();
    }
    if (!usable)
        return py::none();
    tk::set(master, "_tree"_n, document);
    return py::none();
}

}  // namespace RestMasterDriver::SickRestMasterCommands

}  // namespace velmora::vendor
