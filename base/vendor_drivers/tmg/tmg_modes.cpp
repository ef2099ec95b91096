// TmgMasterDriver: the raw pin modes of C/Q and DI/O to and from the driver
// enums, through the tables of TmgIpBaseDriver.
#include "vendor_drivers/tmg/codec/tmg_port.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

#include <vector>

namespace velmora::vendor {

using namespace tmgutil;

namespace {

py::object table(py::handle name) { return attr<"TmgIpBaseDriver">().attr(name); }

// A raw entry of a table value: an integer, or (raw, detail[, "def"]).
tmg::RawEntry raw_entry(py::handle value) {
    tmg::RawEntry e;
    // A plain integer leaves detail and fallback at the defaults of RawEntry. For a sequence the
    // third element counts by its presence alone; its content is not compared.
    if (PyTuple_Check(value.ptr()) || PyList_Check(value.ptr())) {
        e.raw = tk::as_int64(tk::item(value, 0));
        e.detail = tk::as_int64(tk::item(value, 1));
        e.fallback = tk::length(value) == 3;
    } else {
        e.raw = tk::as_int64(value);
    }
    return e;
}

// The text of a table key: an enum member's name.
py::object name_of(py::handle member) {
    // Keys without a name attribute, such as None, are shown by their str() text.
    py::object name = tk::optional_attr(member, "name"_n);
    return name ? name : py::object(tk::str_of(member));
}

}  // namespace

namespace TmgMasterDriver {

// Looks a driver mode up in a table and returns (raw, detail). A mode that is missing gives (None,
// 0), and setPortConfig turns that None into NotSupportedError through refuse_without_entry. A
// plain entry 5 gives (5, 0); from (5, 1, "def") only (5, 1) is used.
py::object _modeToRaw(py::handle modeMap, py::handle pinMode) {
    py::object entry = tk::call_method(modeMap, "get"_n, pinMode);
    if (entry.is_none())
        return py::make_tuple(py::none(), tk::integer<0>());
    if (PyTuple_Check(entry.ptr()) || PyList_Check(entry.ptr()))
        return py::make_tuple(tk::item(entry, 0), tk::item(entry, 1));
    return py::make_tuple(entry, tk::integer<0>());
}

py::object _cqToRaw(py::handle pinCQ) { return _modeToRaw(table("_modeCQmap"_n), pinCQ); }

py::object _dioToRaw(py::handle pinDio) { return _modeToRaw(table("_modeDIOmap"_n), pinDio); }

// The way back from the raw pair to the table key. It does not fail on an unknown pair: it logs a
// warning and returns a fallback key or UNKNOWN. The address and port serve the log text only.
py::object _modeFromRaw(py::handle modeMap, py::handle pinMode, py::handle detail,
                        py::handle address, py::handle port) {
    std::vector<tmg::RawEntry> entries;
    std::vector<py::object> keys;
    for (py::handle pair : tk::call_method(modeMap, "items"_n)) {
        auto [key, value] = tk::unpack_pair(pair);
        // The two vectors run in parallel: from_raw answers with positions in entries, and these
        // are used to index keys. Both pushes must stay together.
        entries.push_back(raw_entry(value));
        keys.push_back(key);
    }
    std::optional<std::int64_t> raw = tk::int_value(pinMode), det = tk::int_value(detail);
    tmg::RawMatch m;
    // If either value is not usable as an integer the search is skipped, m stays empty and the
    // result is UNKNOWN.
    if (raw && det)
        m = tmg::from_raw(entries, *raw, *det);
    // An exact match whose key is None is not a usable mode, so it goes on to the fallback and
    // then to UNKNOWN.
    if (m.match && !keys[*m.match].is_none())
        return keys[*m.match];
    if (m.fallback) {
        py::object fallback = keys[*m.fallback];
        log("warning"_n, "%s, port %s: unknown port mode detail: %s,%s. Assuming mode %s"_n,
            {address, port, pinMode, detail, name_of(fallback)});
        return fallback;
    }
    log("warning"_n, "%s, port %s: unknown port mode: %s,%s"_n, {address, port, pinMode, detail});
    return mode_enum().attr("UNKNOWN"_n);
}

py::object _cqFromRaw(py::handle cqMode, py::handle detail, py::handle address, py::handle port) {
    return _modeFromRaw(table("_modeCQmap"_n), cqMode, detail, address, port);
}

py::object _dioFromRaw(py::handle dioMode, py::handle detail, py::handle address, py::handle port) {
    return _modeFromRaw(table("_modeDIOmap"_n), dioMode, detail, address, port);
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
