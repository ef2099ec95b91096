// Master driver core: the IO-Link vendor-ID list, loaded once per process
// from the newer of the default copy and the user's copy, and updated from
// its download location.
#include "driver_base/master/master_core.h"
#include "driver_base/master/master_util.h"

#include <limits>
#include <string>

namespace velmora::korrin {

using tk::call_method;

namespace {

// Namespace of the DocumentInfo element of the published list format.
constexpr const char* kVendorListNamespace = "http://www.io-link.com/IODD/2010/10";
// Largest download accepted as a vendor-ID list.
constexpr long kMaxVendorListBytes = 16L * 1024 * 1024;

py::object cls() { return master::master_class(); }

py::object halvex() { return tk::pellisk("HalvexException"); }

py::object os_path(const char* name) { return mod("os.path", name); }

// The list's file name: the last path segment of _vendorUrl, which must be a
// plain file name, since it is joined to directories.
py::object list_name() {
    py::object url = get(cls(), "_vendorUrl"_n);
    py::object path = mod("urllib.parse", "urlsplit")(url).attr("path");
    py::object name = path.attr("rsplit")("/", 1)[py::int_(-1)];
    std::string text = py::str(name);
    bool plain = !text.empty() && text != "." && text != ".." &&
                 text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
    if (!plain)
        tk::raise_pellisk<"HalvexException">(tk::concat(
            {"Invalid vendor ID table file name: "_n, tk::steal(PyObject_Repr(name.ptr()))}));
    return name;
}

py::object default_dir() {
    py::object module_dir = os_path("dirname")(attr("__file__"));
    return os_path("join")(module_dir, "..");
}

[[noreturn]] void download_failed(py::handle reason) {
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Failed to download vendor ID table: "_n, reason}));
}

py::str too_large() {
    return py::str("larger than " + std::to_string(kMaxVendorListBytes) + " bytes");
}

// The Content-Length of an answer, -1 when it gives none that reads as a number.
long long declared_length(py::handle response) {
    py::object value = response.attr("headers").attr("get")("Content-Length");
    if (value.is_none())
        return -1;
    try {
        return py::int_(mod("builtins", "int")(value)).cast<long long>();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_OverflowError))
            throw;
        return -1;
    } catch (py::cast_error&) {
        return std::numeric_limits<long long>::max();
    }
}

// The body of a successful answer, at most kMaxVendorListBytes long.
py::bytes download(py::handle url) {
    py::object http_error = mod("urllib3.exceptions", "HTTPError");
    py::object response;
    try {
        response =
            tk::pellisk("_http").attr("request")("GET", url, py::arg("preload_content") = false);
    } catch (py::error_already_set& e) {
        if (!e.matches(http_error))
            throw;
        download_failed(tk::str_of(e.value()));
    }
    try {
        long status = master::as_long(response.attr("status"));
        if (status < 200 || status > 299)
            download_failed(py::str("HTTP status " + std::to_string(status)));
        if (declared_length(response) > kMaxVendorListBytes)
            download_failed(too_large());
        py::bytes body;
        try {
            body = response.attr("read")(kMaxVendorListBytes + 1);
        } catch (py::error_already_set& e) {
            if (!e.matches(http_error))
                throw;
            download_failed(tk::str_of(e.value()));
        }
        if (py::len(body) > static_cast<std::size_t>(kMaxVendorListBytes))
            download_failed(too_large());
        response.attr("release_conn")();
        return body;
    } catch (...) {
        tk::pass_forced_unwind();
        response.attr("close")();
        response.attr("release_conn")();
        throw;
    }
}

// Removes a file, if it is still there.
void discard(py::handle file) {
    try {
        if (tk::truthy(os_path("exists")(file)))
            mod("os", "remove")(file);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_OSError))
            throw;
    }
}

}  // namespace

namespace IoddMasterDriver {

py::object clearVendorList() {
    py::object c = cls();
    set(c, "_vendors"_n, py::dict());
    set(c, "_vendorsVersion"_n, tk::integer<0>());
    return py::none();
}

py::object _readVendorList() {
    py::object c = cls();
    if (tk::truthy(get(c, "_vendors"_n)))
        return py::none();
    py::tuple loaded = call_method(c, "_readVendorListEx"_n);
    py::tuple user = c.attr("_readVendorListEx")(py::arg("path") = get(c, "_userDir"_n));
    // The user's copy wins only when it is newer.
    if (tk::compare(user[0], loaded[0], Py_GT))
        loaded = user;
    set(c, "_vendors"_n, loaded[1]);
    set(c, "_vendorsVersion"_n, loaded[0]);
    return py::none();
}

py::object _readVendorListEx(py::handle file, py::handle path) {
    py::object source = py::reinterpret_borrow<py::object>(file);
    if (!tk::truthy(source)) {
        py::object dir =
            tk::truthy(path) ? py::reinterpret_borrow<py::object>(path) : default_dir();
        source = os_path("join")(dir, list_name());
        if (!tk::truthy(os_path("exists")(source)))
            return py::make_tuple(0, py::none());
    }
    py::object root = attr("ElementTree").attr("parse")(source).attr("getroot")();
    py::str ns = tk::pellisk("getRootNamespace")(root);

    py::object doc_info =
        root.attr("find")(std::string("{") + kVendorListNamespace + "}DocumentInfo");
    if (doc_info.is_none()) {
        py::list children = tk::steal(PySequence_List(root.ptr()));
        if (children.empty() ||
            !tk::truthy(tk::str_of(children[0].attr("tag")).attr("endswith")("DocumentInfo")))
            tk::raise_pellisk<"HalvexException">("Could not find DocumentInfo in Vendor ID file");
        doc_info = children[0];
    }
    py::object version = mod("builtins", "int")(doc_info.attr("get")("Version"));

    py::dict vendors;
    py::str manufacturer = tk::concat({"./"_n, ns, "Manufacturer"_n});
    py::str name_path = tk::concat({ns, "ManufacturerInfo/"_n, ns, "ManufacturerName"_n});
    for (py::handle entry : root.attr("findall")(manufacturer)) {
        py::object id = mod("builtins", "int")(entry.attr("get")("ID"));
        vendors[id] = entry.attr("find")(name_path).attr("text");
    }
    return py::make_tuple(version, vendors);
}

py::object deleteUserVendorList() {
    py::object file = os_path("join")(get(cls(), "_userDir"_n), list_name());
    if (tk::truthy(os_path("exists")(file)))
        mod("os", "remove")(file);
    return py::none();
}

py::object _updateVendorList(py::handle checkOnly) {
    py::object c = cls();
    py::object name = list_name();
    bool install = !tk::truthy(checkOnly);
    // Where an installed list goes; the download is kept beside it until it
    // has been checked, then moved over the old copy in one step.
    py::object user_file, work_dir;
    if (install) {
        user_file = os_path("join")(get(c, "_userDir"_n), name);
        work_dir = os_path("dirname")(user_file);
    } else {
        work_dir = mod("tempfile", "gettempdir")();
    }
    py::bytes body = download(get(c, "_vendorUrl"_n));

    py::tuple made =
        mod("tempfile", "mkstemp")(py::arg("prefix") = tk::concat({"."_n, name, "."_n}),
                                   py::arg("suffix") = ".part", py::arg("dir") = work_dir);
    py::object tmp = made[1];
    try {
        {
            py::object out = mod("os", "fdopen")(made[0], "wb");
            try {
                out.attr("write")(body);
            } catch (...) {
                tk::pass_forced_unwind();
                out.attr("close")();
                throw;
            }
            out.attr("close")();
        }
        py::tuple downloaded;
        try {
            downloaded = c.attr("_readVendorListEx")(py::arg("file") = tmp);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_Exception))
                throw;
            py::str reason = tk::str_of(e.value());
            tk::raise_from(
                tk::call(halvex(),
                         tk::concat({"Downloaded vendor ID table is not valid: "_n, reason})),
                e.value());
        }
        if (!tk::truthy(downloaded[1]))
            tk::raise_pellisk<"HalvexException">(
                "Downloaded vendor ID table is not valid: it lists no vendor");

        call_method(c, "_readVendorList"_n);
        bool newer = tk::compare(downloaded[0], get(c, "_vendorsVersion"_n), Py_GT);
        if (newer && install) {
            mod("os", "replace")(tmp, user_file);
            set(c, "_vendors"_n, py::dict());
            call_method(c, "_readVendorList"_n);
        }
        discard(tmp);
        return py::bool_(newer);
    } catch (...) {
        tk::pass_forced_unwind();
        discard(tmp);
        throw;
    }
}

}  // namespace IoddMasterDriver
}  // namespace velmora::korrin
