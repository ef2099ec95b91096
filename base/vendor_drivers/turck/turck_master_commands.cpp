// TurckIpMasterDriver: port statistics and diagnostics objects, and the
// command set TurckMasterCommands that presents them and the name tag.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/codec/turck_objects.h"

#include <cstdio>

namespace velmora::vendor {

using namespace turckutil;

namespace {

constexpr const char* kCounterKeys[] = {"Number of sent frames",
                                        "Number of reaceived valid frames",
                                        "Number of timeouts",
                                        "Number of frame errors",
                                        "Number of frame checksum errors",
                                        "Number of sent Wakeup-Signals",
                                        "Number of sent Wakeup-Sequences",
                                        "Number of successful connections",
                                        "Seconds since power reset",
                                        "Number of ISDU requests",
                                        "Number of ISDU requests pos."};
constexpr const char* kDiagKeys[] = {"No device", "Invalid PD in", "Error DS", "Wrong cycle time",
                                     "Wrong device"};

py::dict code_names(std::initializer_list<const char*> names) {
    py::dict table;
    int code = 0;
    for (const char* name : names)
        table[py::int_(code++)] = py::str(name);
    return table;
}

py::object data_link_names() {
    static PyObject* table =
        code_names({"idle", "establish", "startup", "preop", "operate"}).release().ptr();
    return tk::borrow(table);
}

py::object data_storage_names() {
    static PyObject* table =
        code_names({"idle", "upload", "download", "locked", "ready", "fault", "check"})
            .release()
            .ptr();
    return tk::borrow(table);
}

[[noreturn]] void missing_byte() { tk::raise_builtin(PyExc_IndexError, "index out of range"); }

// f(port) for one port, or the list of f over every port of the master.
template <class F>
py::object per_port(py::handle master, py::handle port, F f) {
    if (!port.is_none())
        return f(port);
    py::list all;
    long long n = int_attr(master, "numPorts"_n);
    for (long long p = 0; p < n; ++p)
        all.append(f(py::int_(p)));
    return all;
}

py::object statistics_record(py::handle master, py::handle port) {
    py::object payload = TurckIpMasterDriver::_readStatistics(master, port, Py_None);
    auto s = turck::port_statistics(ByteView(payload).span());
    if (!s)
        missing_byte();
    py::dict record;
    for (std::size_t i = 0; i < s->counters.size(); ++i)
        record[kCounterKeys[i]] = py::int_(s->counters[i]);
    namespace cmd = TurckIpMasterDriver::TurckMasterCommands;
    record["Status DataLink"] = cmd::_statusValue(data_link_names(), py::int_(s->dataLink));
    record["Status DataStorage"] =
        cmd::_statusValue(data_storage_names(), py::int_(s->dataStorage));
    return record;
}

py::object diagnostics_record(py::handle master, py::handle port) {
    py::object payload = TurckIpMasterDriver::_readDiag(master, port, Py_None);
    auto flags = turck::port_diagnostics(ByteView(payload).span());
    if (!flags)
        missing_byte();
    py::dict record;
    for (std::size_t i = 0; i < flags->size(); ++i)
        record[kDiagKeys[i]] = py::bool_((*flags)[i]);
    return record;
}

// The byte at `at` of a payload, IndexError when it is missing.
int payload_byte(py::handle payload, std::size_t at) {
    ByteView view(payload);
    if (view.span().size() <= at)
        missing_byte();
    return view.span()[at];
}

}  // namespace

namespace TurckIpMasterDriver {

py::object _readStatistics(py::handle self, py::handle port, py::handle stat) {
    check_port(self, port);
    return read_object(self, gom<0x0D, 0x00, 0x3C>(), stat, port, false);
}

py::object _readStatisticsStatusDataLink(py::handle self, py::handle port, py::handle stat) {
    return py::int_(payload_byte(_readStatistics(self, port, stat), turck::kDataLink));
}

py::object _readStatisticsStatusPreop(py::handle self, py::handle port, py::handle stat) {
    return py::bool_(payload_byte(_readStatistics(self, port, stat), turck::kDataLink) ==
                     turck::kPreoperate);
}

py::object _readDiag(py::handle self, py::handle port, py::handle stat) {
    check_port(self, port);
    return read_object(self, gom<0x13, 0x00, 0x3C>(), stat, port, false);
}

py::object _readDiagWrongDev(py::handle self, py::handle port, py::handle stat) {
    return py::bool_(payload_byte(_readDiag(self, port, stat), 1) & 0x40);
}

py::object isWrongDevice(py::handle self, py::handle iodd) {
    py::object port = tk::item(tk::get(iodd, "port"_n), 1);
    return tk::call_method(self, "_readDiagWrongDev"_n, port);
}

}  // namespace TurckIpMasterDriver

namespace TurckIpMasterDriver::TurckMasterCommands {

py::object init(py::handle self, py::handle master) {
    tk::call_method(attr<"IoddMasterDriver">().attr("IpMasterCommands"_n), "__init__"_n, self,
                    master);
    tk::set(self, "_stat"_n, tk::call_method(master, "_getStat"_n, py::int_(-1)));
    return py::none();
}

py::object configNames(py::handle self, py::handle name) {
    py::object master = commands_master(self);
    if (name.is_none() || !tk::truthy(name)) {
        py::dict names;
        names["Name"] =
            TurckIpMasterDriver::_readGomString(master, gom<0x01, 0x00, 0x2D>(), Py_None);
        return names;
    }
    py::object text = tk::borrow(name);
    if (PyDict_Check(name.ptr())) {
        py::object found;
        // Through the items' iterator: a key's lower() may change the caller's dict.
        for (py::handle item : tk::call_method(name, "items"_n)) {
            auto [key, value] = tk::unpack_pair(item);
            if (PyUnicode_Check(key.ptr()) &&
                tk::compare(tk::call_method(key, "lower"_n), "name"_n, Py_EQ)) {
                found = value;
                break;
            }
        }
        if (!found) {
            PyErr_SetObject(PyExc_KeyError, "name"_n.ptr());
            throw py::error_already_set();
        }
        text = found;
    }
    py::object encoded = tk::call_method(text, "encode"_n, "utf-8"_n);
    ByteView raw(encoded);
    turck::Bytes data(raw.span().begin(), raw.span().end());
    data.push_back(0);
    write_object(master, gom<0x01, 0x00, 0x2D>(), bytes_of(data), Py_None, tk::integer<0>());
    return py::none();
}

py::object getStatistics(py::handle self, py::handle port) {
    py::object master = commands_master(self);
    return per_port(master, port, [&](py::handle p) { return statistics_record(master, p); });
}

py::object getDiagnostics(py::handle self, py::handle port) {
    py::object master = commands_master(self);
    return per_port(master, port, [&](py::handle p) { return diagnostics_record(master, p); });
}

py::object _statusValue(py::handle vals, py::handle val) {
    // A code beyond the table is named "unknown".
    py::object name = tk::optional_item(vals, val);
    long long code = tk::as_int64(val);
    char hex[16];
    std::snprintf(hex, sizeof hex, " (0x%02llX)", code);
    return tk::concat({name ? tk::str_of(name) : py::str("unknown"), py::str(hex)});
}

}  // namespace TurckIpMasterDriver::TurckMasterCommands

}  // namespace velmora::vendor
