// IfmCommDriver: the service-tree operations and the identity readers;
// IfmBaseDriver: the client id, the tree cache and the subscription tables.
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/codec/ifm_tree.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <string_view>
#include <utility>
#include <vector>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

// The access policy of the tree walks over decoded JSON.
struct JsonTree {
    using Node = py::object;
    using List = py::object;
    bool subs(const Node& node, List& out) {
        out = tk::optional_item(node, "subs"_n);
        return bool(out);
    }
    std::size_t size(const List& list) { return static_cast<std::size_t>(tk::length(list)); }
    Node at(const List& list, std::size_t i) { return tk::item(list, static_cast<Py_ssize_t>(i)); }
    std::string_view identifier(const Node& node) {
        keep = tk::item(node, "identifier"_n);
        if (!PyUnicode_Check(keep.ptr()))
            tk::raise_builtin(PyExc_TypeError, "ifm: a tree node's identifier must be a text");
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(keep.ptr(), &size);
        if (!data)
            throw py::error_already_set();
        return {data, static_cast<std::size_t>(size)};
    }
    bool is_service(const Node& node) {
        return tk::compare(tk::item(node, "type"_n), "service"_n, Py_EQ);
    }
    py::object keep;  // the identifier last read
};

// A node that the listing must walk into has no "subs".
[[noreturn]] void no_subs(const py::object&) {
    PyErr_SetObject(PyExc_KeyError, "subs"_n.ptr());
    throw py::error_already_set();
}

// The descent of _getTreeSub; none for a path not found.
py::object tree_sub(py::handle tree, py::handle sub, bool retData, py::handle name,
                    bool raiseException) {
    py::object keep;
    codec::Path path;
    std::vector<py::object> parts;
    if (sub.is_none() || PyUnicode_Check(sub.ptr())) {
        path = codec::split_path(sub.is_none() ? std::string_view() : ifm::utf8(sub, keep));
    } else {
        py::list items = tk::steal(PySequence_List(sub.ptr()));
        parts.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            path.parts.push_back(ifm::utf8(items[i], parts[i]));
    }
    JsonTree access;
    auto [found, node] = codec::descend(access, tk::borrow(tree), path);
    switch (found) {
        case codec::Found::Root: return tk::item(tree, "subs"_n);
        case codec::Found::Missing:
            if (raiseException)
                ifm::not_supported(Py_None, name);
            return py::none();
        case codec::Found::Node: break;
    }
    if (retData)
        return node;
    py::object subs = tk::optional_item(node, "subs"_n);
    return subs ? subs : node;
}

// The address of a data point without a trailing "/getdata" or "/setdata".
py::object data_point(py::handle adr) {
    py::object keep;
    std::string_view text = ifm::utf8(adr, keep);
    if (!codec::has_getset_suffix(text))
        return keep ? keep : tk::borrow(adr);
    return ifm::text_of(codec::strip_getset(text));
}

}  // namespace

namespace IfmCommDriver {

py::object _getTreeSub(py::handle tree, py::handle sub, py::handle retData, py::handle name,
                       py::handle raiseException) {
    return tree_sub(tree, sub, tk::truthy(retData), name, tk::truthy(raiseException));
}

py::object _getTreeValueInfo(py::handle tree, py::handle adr, py::handle name,
                             py::handle raiseException) {
    py::object point = data_point(adr);
    py::object node = tree_sub(tree, point, true, name, true);
    py::object type = tk::item(node, "type"_n);
    py::object valuation = py::none();
    if (tk::compare(type, "data"_n, Py_EQ)) {
        py::object format = tk::item(node, "format"_n);
        type = tk::item(format, "type"_n);
        py::object v = tk::optional_item(format, "valuation"_n);
        if (v)
            valuation = v;
    }
    py::object values = py::none();
    if (tk::compare(type, "enum"_n, Py_EQ)) {
        py::dict list;
        py::object entries = tk::call_method(tk::item(valuation, "valuelist"_n), "items"_n);
        for (py::handle entry : entries) {
            auto [key, text] = tk::unpack_pair(entry);
            list[tk::steal(PyNumber_Long(key.ptr()))] = text;
        }
        values = std::move(list);
    } else if (tk::truthy(raiseException)) {
        tk::raise(
            py::handle(PyExc_TypeError),
            tk::concat({"ifm: cannot get enum list: "_n, tk::str_of(point), " is not an enum"_n}));
    }
    return py::make_tuple(values, type, valuation);
}

py::object _getTreeValueList(py::handle tree, py::handle adr, py::handle name,
                             py::handle raiseException) {
    return tk::item(_getTreeValueInfo(tree, adr, name, raiseException), 0);
}

py::object _getTreeType(py::handle tree, py::handle adr, py::handle name,
                        py::handle raiseException) {
    return tk::item(_getTreeValueInfo(tree, adr, name, raiseException), 1);
}

py::object _getServices(py::handle tree, py::handle sub, py::handle ident, py::handle pre,
                        py::handle name, py::handle stripGetSetData, py::handle strip) {
    py::object subs = tree_sub(tree, sub, false, name, true);
    py::object keepPre, keepSub, keepIdent, keepStrip;
    std::string prefix(ifm::utf8(pre, keepPre));
    std::string path;  // `sub` as a text, one trailing "/" dropped
    if (!sub.is_none()) {
        if (PyUnicode_Check(sub.ptr())) {
            path = ifm::utf8(sub, keepSub);
        } else {
            for (py::handle part : sub) {
                py::object keep;
                path += '/';
                path += ifm::utf8(part, keep);
            }
        }
        if (path.size() > 1 && path.back() == '/')
            path.pop_back();
    }
    if (PyDict_Check(subs.ptr())) {
        if (!tk::compare(tk::item(subs, "type"_n), "service"_n, Py_EQ))
            no_subs(subs);
        // The path names a service: its parent as the caller wrote it.
        py::object keep;
        std::size_t cut = ifm::utf8(tk::item(subs, "identifier"_n), keep).size() + 1;
        prefix = path.substr(0, path.size() > cut ? path.size() - cut : 0);
        py::list one;
        one.append(subs);
        subs = std::move(one);
    } else if (!path.empty() && path != "/") {
        prefix = path.front() == '/' ? path : "/" + path;
    }
    codec::ListingFilter filter;
    if (!ident.is_none())
        filter.ident = ifm::utf8(ident, keepIdent);
    filter.stripGetSetData = tk::truthy(stripGetSetData);
    if (!strip.is_none())
        filter.strip = ifm::utf8(strip, keepStrip);
    JsonTree access;
    std::vector<std::string> found = codec::list_services(access, subs, prefix, filter, no_subs);
    py::list result(found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        result[i] = ifm::text_of(found[i]);
    return result;
}

py::object _getServicesEnd(py::handle tree, py::handle sub, py::handle ident, py::handle pre,
                           py::handle name) {
    py::list services = _getServices(tree, sub, ident, pre, name, Py_True, Py_None);
    py::list result(services.size());
    for (std::size_t i = 0; i < services.size(); ++i) {
        py::object keep;
        result[i] = ifm::text_of(codec::last_component(ifm::utf8(services[i], keep)));
    }
    return result;
}

py::object _hasService(py::handle tree, py::handle sub, py::handle, py::handle) {
    py::object found = tree_sub(tree, sub, false, Py_None, false);
    return py::bool_(!found.is_none() && tk::truthy(found));
}

py::object _getTagInfo(py::handle address, py::handle tree, py::handle sendRcvFnc, py::handle stat,
                       py::handle noLock) {
    py::object services =
        _getServices(tree, "devicetag"_n, "getdata"_n, ""_n, Py_None, Py_False, Py_None);
    return _getTlgMulti(address, sendRcvFnc, services, stat, Py_None, tk::integer<-1>(), ""_n,
                        "/devicetag/"_n, Py_None, noLock);
}

py::object _getMasterInfo(py::handle address, py::handle tree, py::handle, py::handle sendRcvFnc,
                          py::handle stat, py::handle noLock) {
    static PyObject* renames = [] {
        py::tuple from =
            py::make_tuple("productcode", "serialnumber", "swrevision", "bootloaderrevision",
                           "fieldbustype", "hwrevision", "vendor", "devicefamily", "applicationtag",
                           "applicationgroup", "machinecode", "tenant");
        py::tuple to = py::make_tuple("Product Code", "Serial Number", "Firmware Version",
                                      "Bootloader Revision", "Fieldbus Type", "Hardware Revision",
                                      "Vendor Name", "Device Family", "Application Tag",
                                      "Application Group", "Machine Code", "Tenant");
        return py::make_tuple(from, to).release().ptr();
    }();
    py::object services =
        _getServices(tree, "deviceinfo"_n, Py_None, ""_n, Py_None, Py_True, Py_None);
    // The members read of the identity, judged in the exchange of their reply (a
    // tag of the same name, which replaces one, in its own): the record's names,
    // which discovery reads, as texts; the fieldbus type as a value its value
    // list may hold.
    py::object product, fieldbus;
    auto judge = [&](const ifm::Reply& r, py::handle values, bool all) {
        const std::pair<py::handle, std::string_view> names[] = {
            {"productcode"_n, "productcode"},
            {"vendor"_n, "vendor"},
            {"swrevision"_n, "swrevision"},
            {"serialnumber"_n, "serialnumber"}};
        for (auto [key, path] : names)
            if (py::object value = all ? r.need(values, key) : tk::optional_item(values, key))
                r.text_value(value, path);
        if (py::object value = all ? r.need(values, "fieldbustype"_n)
                                   : tk::optional_item(values, "fieldbustype"_n))
            fieldbus = r.key(value, "fieldbustype");
    };
    py::handle multi = "/getdatamulti"_n;
    py::object reply = ifm::judged(korrin::ip::At{address}, multi, [&](const ifm::Reply& r) {
        py::object values =
            _getTlgMulti(address, sendRcvFnc, services, stat, Py_None, tk::integer<-1>(), ""_n,
                         "/deviceinfo/"_n, Py_None, noLock);
        judge(r, values, true);
        product = tk::item(values, "productcode"_n);
        return values;
    });
    py::object tags = ifm::judged(korrin::ip::At{address}, multi, [&](const ifm::Reply& r) {
        py::object values = _getTagInfo(address, tree, sendRcvFnc, stat, noLock);
        judge(r, values, false);
        return values;
    });
    py::dict info;
    info["Address"_n] = address;
    info["Product Name"_n] = product;
    tk::call_method(reply, "update"_n, tags);
    py::object renamed = tk::call(tk::pellisk<"dictRename">(), reply, PyTuple_GET_ITEM(renames, 0),
                                  PyTuple_GET_ITEM(renames, 1));
    tk::call_method(info, "update"_n, renamed);
    py::object values =
        _getTreeValueList(tree, "deviceinfo/fieldbustype"_n, "Fieldbus Type"_n, Py_True);
    if (py::object text = tk::optional_item(values, fieldbus))
        info["Fieldbus Type"_n] = text;
    return info;
}

}  // namespace IfmCommDriver

namespace IfmBaseDriver {

py::object init(py::handle self) {
    tk::set(self, "_cid"_n, tk::integer<codec::kClientId>());
    tk::set(self, "_tree"_n, py::dict());
    tk::set(self, "_eventSubscribedPorts"_n, py::dict());
    tk::set(self, "_timerSubscribedPorts"_n, py::dict());
    return py::none();
}

py::object _getTree(py::handle self, py::handle address, py::handle sendRcv, py::handle stat,
                    py::handle auth, py::handle, py::handle noLock) {
    py::object cache = tk::get(self, "_tree"_n);
    if (py::object tree = tk::optional_item(cache, address))
        return tree;
    py::object timeout = tk::get(attr<"IfmIpBaseDriver">(), "_discoverTimeout"_n);
    // Kept only once judged: a tree node with its list of nodes below.
    py::object tree = ifm::judged(korrin::ip::At{address}, "gettree"_n, [&](const ifm::Reply& r) {
        py::object data =
            r.object(IfmCommDriver::_getTlgData(address, sendRcv, "gettree"_n, stat, Py_None, auth,
                                                tk::get(self, "_cid"_n), Py_None, noLock, timeout),
                     "data");
        r.list(r.need(data, "subs"_n, "data"), "data.subs");
        return data;
    });
    tk::set_item(cache, address, tree);
    return tree;
}

py::object _getSubscribedPorts(py::handle self, py::handle address) {
    py::object ports = tk::optional_item(tk::get(self, "_eventSubscribedPorts"_n), address);
    return ports ? ports : py::list();
}

}  // namespace IfmBaseDriver

}  // namespace velmora::vendor
