// RestCommDriver with its PortStatus, RestBaseDriver, RestIpCommDriver: the
// request codec of the REST API, the master-info record and the error-code
// table of the API description.
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/rest/codec/rest_text.h"
#include "vendor_drivers/rest/rest_request.h"
#include "vendor_drivers/rest/rest_util.h"

#include <cxxabi.h>

namespace velmora::vendor {

namespace paths = velmora::rest;

namespace {

// json.dumps(value, separators=(",", ":")): compact, non-ASCII as \u escapes.
py::object compact_json(py::handle value) {
    static PyObject* separators = py::make_tuple(",", ":").release().ptr();
    return tk::call_kw<"separators">(attr<"json">().attr("dumps"_n), {value}, {separators});
}

// Raw bytes as the list of their byte values; anything else unchanged.
py::object byte_list(py::handle value) {
    if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()))
        return tk::steal(PySequence_List(value.ptr()));
    return tk::borrow(value);
}

// The request body: none, a text as it is, anything else as compact JSON.
py::object body_of(py::handle data) {
    if (data.is_none() || PyUnicode_Check(data.ptr()))
        return tk::borrow(data);
    return compact_json(byte_list(data));
}

// A member's text: "text", else the published form's "message".
py::object member_text(py::handle object) {
    py::object text = tk::optional_item(object, "text"_n);
    if (!text)
        text = tk::optional_item(object, "message"_n);
    return text ? text : py::none();
}

// An error object of the API (a true "code") as its exception.
[[noreturn]] void raise_error(py::handle address, py::handle reply, py::handle iodd) {
    py::object iolink = rest::member(reply, "iolinkError"_n);
    if (PyDict_Check(iolink.ptr()) && tk::truthy(iolink)) {
        py::object code = rest::member(iolink, "code"_n);
        py::object text = member_text(iolink);
        if (tk::truthy(text))
            tk::raise_pellisk<"IOLinkException">(tk::str_of(text), code);
        // The IODD object words an error code; anything else is shown as it came.
        if (PyLong_Check(code.ptr()))
            tk::raise_pellisk<"IOLinkException">(code, iodd);
        tk::raise_pellisk<"IOLinkException">(tk::str_of(code), py::none());
    }
    py::object code = rest::member(reply, "code"_n);
    std::string text = tk::str_of(member_text(reply));
    std::string where = tk::str_of(address);
    std::string number = tk::str_of(code);
    if (tk::compare(code, py::int_(paths::kPermissionDenied), Py_EQ))
        tk::raise_pellisk<"PermissionDeniedException">(
            py::str(paths::permission_denied(where, text, number)), code);
    tk::raise_pellisk<"RequestException">(py::str(paths::request_failed(where, text, number)),
                                          code);
}

}  // namespace

namespace rest {

py::object send(py::handle fn, py::handle address, py::handle adr, py::handle data, py::handle stat,
                py::handle auth, py::handle noLock, py::handle timeout, py::handle req) {
    try {
        return tk::call_kw<"req">(fn, {address, adr, data, stat, auth, noLock, timeout}, {req});
    } catch (py::error_already_set& e) {
        // A body that is no UTF-8 text is no JSON either.
        if (!e.matches(PyExc_UnicodeDecodeError))
            throw;
    }
    std::string text = tk::str_of(address);
    tk::raise_pellisk<"RequestException">(py::str(paths::invalid_json(text)), tk::integer<0>());
}

py::object decode_reply(py::handle address, py::handle reply) {
    if (reply.is_none() || !tk::truthy(reply))
        return py::none();
    try {
        return tk::call(attr<"json">().attr("loads"_n), reply);
    } catch (py::error_already_set& e) {
        // Malformed, truncated or nested beyond the decoder's depth.
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_RecursionError) &&
            !e.matches(PyExc_TypeError))
            throw;
    }
    std::string text = tk::str_of(address);
    tk::raise_pellisk<"RequestException">(py::str(paths::invalid_json(text)), tk::integer<0>());
}

void check_reply(py::handle address, py::handle reply, py::handle iodd) {
    if (PyDict_Check(reply.ptr()) && tk::truthy(rest::member(reply, "code"_n)))
        raise_error(address, reply, iodd);
}

}  // namespace rest

namespace {

py::object discover_timeout() { return attr<"RestIpBaseDriver">().attr("_discoverTimeout"_n); }

// The file beside the module, through the module's __file__ read now.
py::object description_path() {
    py::object os_path = attr<"os">().attr("path"_n);
    py::object file = tk::sysattr("velmora.base._Korrin"_n, "__file__"_n);
    py::object dir = os_path.attr("dirname")(os_path.attr("abspath")(file));
    return os_path.attr("join")(dir, "JSON_for_IO-Link.yaml");
}

py::object load_description(py::handle path) {
    py::object yaml = attr<"yaml">();
    py::object loader = tk::optional_attr(yaml, "CSafeLoader");
    if (!loader)
        loader = yaml.attr("SafeLoader");
    py::object open = py::module_::import("builtins").attr("open");
    py::object file = open(path, "r", py::arg("encoding") = "utf-8");
    try {
        py::object document = yaml.attr("load")(file, py::arg("Loader") = loader);
        file.attr("close")();
        return document;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        file.attr("close")();
        throw;
    }
}

}  // namespace

namespace RestCommDriver {

py::object init(py::handle) {
    tk::call_method(attr<"RestCommDriver">(), "_readJsonCodes"_n);
    return py::none();
}

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }

py::object _readJsonCodes() {
    py::object cls = attr<"RestCommDriver">();
    py::object codes = cls.attr("_jsonCodes"_n);
    if (tk::truthy(codes))
        return py::none();
    py::object document = load_description(description_path());
    cls.attr("_tree"_n) = document;
    py::object info = tk::item(document, "info"_n);
    std::string_view text = rest::utf8(tk::item(info, "description"_n), "description");
    std::vector<paths::ErrorEntry> entries;
    auto store = [&] {
        for (const auto& e : entries)
            tk::set_item(codes, py::str(e.code),
                         py::make_tuple(py::str(e.message), py::str(e.remark)));
    };
    try {
        paths::parse_error_section(text, entries);
    } catch (const paths::BadEntry& e) {
        store();
        tk::raise_builtin(PyExc_ValueError, e.what());
    }
    store();
    return py::none();
}

py::object _getMasterInfo(py::handle address, py::handle, py::handle sendRcvFnc, py::handle stat,
                          py::handle noLock) {
    py::object none = py::none();
    py::dict info;
    info["Address"_n] = address;
    // Each reply judged, with the members read of it, before the next request goes out.
    auto identification = [&](std::string adr, py::handle timeout, auto&& judge) {
        py::str resource(adr);
        return korrin::ip::judged([&] {
            py::object reply = _getTlg(address, sendRcvFnc, resource, stat, none, none, none,
                                       noLock, timeout, none);
            if (!PyDict_Check(reply.ptr()))
                tk::raise_pellisk<"DriverException">(text<"Not a REST API master">());
            return judge(rest::Reply(korrin::ip::At{address}, resource), reply);
        });
    };
    // The gateway's name and MAC address, texts: a REST API master's identification.
    py::object mac = identification(
        paths::gateway_adr() + "identification", discover_timeout(),
        [](const rest::Reply&, py::handle reply) {
            py::object vendor = tk::optional_item(reply, "vendorName"_n);
            py::object mac = tk::optional_item(reply, "macAddress"_n);
            if (!vendor || !mac || !tk::utf8_text(vendor) || !tk::utf8_text(mac))
                tk::raise_pellisk<"DriverException">(text<"Not a REST API master">());
            return mac;
        });
    // The names of the record read of it (by discovery and the device search), texts.
    py::object master =
        identification(paths::master_adr(paths::Part(1LL)) + "identification", tk::integer<0>(),
                       [](const rest::Reply& r, py::handle reply) {
                           for (py::handle key : {"vendorName"_n, "productName"_n,
                                                  "firmwareRevision"_n, "serialNumber"_n})
                               r.text(reply, key);
                           return tk::borrow(reply);
                       });
    py::object renamed = tk::call(tk::pellisk<"dictRenameCapitals">(), master);
    renamed = tk::call(tk::pellisk<"dictRename">(), renamed,
                       py::make_tuple("Firmware Revision", "Vendor Id"),
                       py::make_tuple("Firmware Version", "Vendor ID"));
    tk::call_method(info, "update"_n, renamed);
    info["Mac Address"_n] = mac;
    return info;
}

py::object _setTlgValueStr(py::handle address, py::handle sendRcvFnc, py::handle adr,
                           py::handle stat, py::handle value, py::handle auth, py::handle iodd,
                           py::handle noLock) {
    return _setTlgValue(address, sendRcvFnc, adr, stat, value, auth, iodd, noLock, Py_True);
}

py::object _setTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle iodd, py::handle noLock,
                        py::handle) {
    py::dict record;
    record["value"_n] = byte_list(value);
    return _getTlg(address, sendRcvFnc, adr, stat, record, auth, iodd, noLock, tk::integer<0>(),
                   py::none());
}

py::object _getTlgWithNoneCode(py::handle address, py::handle sendRcvFnc, py::handle adr,
                               py::handle stat, py::handle noneCode, py::handle data,
                               py::handle auth, py::handle iodd, py::handle noLock,
                               py::handle timeout) {
    try {
        return _getTlg(address, sendRcvFnc, adr, stat, data, auth, iodd, noLock, timeout,
                       py::none());
    } catch (py::error_already_set& e) {
        if (!rest::is<"RequestException">(e) ||
            !tk::compare(e.value().attr("code"_n), noneCode, Py_EQ))
            throw;
    }
    return py::none();
}

py::object _getTlg(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle iodd, py::handle noLock,
                   py::handle timeout, py::handle req) {
    double start = rest::now();
    py::object body = body_of(data);
    return korrin::ip::judged([&] {
        py::object raw =
            rest::send(sendRcvFnc, address, adr, body, stat, auth, noLock, timeout, req);
        py::object reply = rest::decode_reply(address, raw);
        if (!stat.is_none()) {
            tk::add_stat(stat, "receiveDuration"_n, py::float_(rest::now() - start));
        }
        rest::check_reply(address, reply, iodd);
        return reply;
    });
}

}  // namespace RestCommDriver

namespace RestCommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace RestCommDriver::PortStatus

namespace RestBaseDriver {

py::object init(py::handle) { return py::none(); }

}  // namespace RestBaseDriver

namespace RestIpCommDriver {

py::object init(py::handle self) {
    init_base<"IpCommDriver">(self);
    init_base<"RestCommDriver">(self);
    return py::none();
}

}  // namespace RestIpCommDriver

}  // namespace velmora::vendor
