// TmgMasterDriver: on-request parameter access (ISDU read and write) and the
// identification of the devices on the ports.
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace TmgMasterDriver {

// Fetches one parameter of the device on a port and returns its bytes without the length byte in
// front of them. The call goes out with the caller's stat, or one chosen by stat_or, and iodd and
// noLock travel in the Exchange. getDeviceInfo reaches this through self.read, so a subclass that
// replaces read changes the identification too.
py::object read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                py::handle stat, py::handle iodd, py::handle noLock) {
    own_port(self, port);
    Bytes request =
        tmg::isdu_read(request_byte(port, "port"),
                       static_cast<std::uint16_t>(request_field(index, 0xFFFF, "index")),
                       request_byte(subIdx, "subindex"));
    Exchange x;
    x.confCode = tk::integer<tmg::code::kIsduReadConf>();
    x.iodd = iodd;
    x.retPort = true;
    x.noLock = noLock;
    Reply r = process(self, request, stat_or(self, stat, port), x);
    // Compares the port echoed in the reply with the requested one before the data is used, so
    // that an answer for another port is not returned as this port's value.
    check_reply_port(self, port, r.port);
    Buffer data(r.data);
    const View v = data.view();
    // The first data byte must equal the number of bytes behind it. For 03 41 42 43 the size is 4
    // and v[0] is 3, so 41 42 43 is returned; a lone 00 gives empty bytes. The empty test has to
    // stay first, because v[0] and subspan(1) need at least one byte.
    if (v.empty() || v[0] != v.size() - 1)
        refused_reply(self, "Invalid data length"_n);
    return bytes(v.subspan(1));
}

// Sends one parameter value to the device on a port. Success is reported as the integer 0 and the
// reply's data is not looked at; a failure has to arrive as an exception from one of the calls.
py::object write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
                 py::handle data, py::handle stat, py::handle iodd) {
    own_port(self, port);
    Buffer value(data);
    // 255 is the largest length a single byte can express. A value of 255 bytes passes, 256 bytes
    // end here before a request is built, and an empty value is let through.
    if (value.view().size() > 255)
        driver_error("Parameter length exceeded"_n);
    Bytes request =
        tmg::isdu_write(request_byte(port, "port"),
                        static_cast<std::uint16_t>(request_field(index, 0xFFFF, "index")),
                        request_byte(subIdx, "subindex"), value.view());
    Exchange x;
    x.confCode = tk::integer<tmg::code::kIsduWriteConf>();
    x.iodd = iodd;
    x.retPort = true;
    Reply r = process(self, request, stat_or(self, stat, port), x);
    check_reply_port(self, port, r.port);
    return tk::borrow(tk::integer<0>());
}

// Builds one dict per port, from the ident name to the decoded text. getMode and read are called
// through self and by name, so overrides in a Python subclass take part.
py::object getDeviceInfo(py::handle self, py::handle ports, py::handle identIndexes,
                         py::handle logger) {
    own_ports(self, ports, true);
    py::object checkports = tk::call_method(self, "_parsePorts"_n, ports);
    py::object api = tk::pellisk<"CommonDriverManager">().attr("iodd"_n);
    py::object apiLogger = tk::get(api, "_logger"_n);
    py::object rwLog = logger.is_none() || !tk::truthy(logger) ? apiLogger : tk::borrow(logger);
    py::object indexes = tk::borrow(identIndexes);
    // The iterator is requested just to learn whether identIndexes can be walked, and is dropped
    // again below. A single index such as 16 raises TypeError, which is cleared, and the index is
    // wrapped in a list; other errors are passed on. The collection is walked once per port, so it
    // has to be one that can be iterated repeatedly.
    PyObject* it = PyObject_GetIter(identIndexes.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();
        PyErr_Clear();
        indexes = py::list();
        tk::call_method(indexes, "append"_n, identIndexes);
    } else {
        Py_DECREF(it);
    }
    py::object master = attr<"IoddMasterDriver">();
    py::object addr = address(self);
    py::list result;
    for (py::handle port : checkports) {
        py::dict record;
        py::object mode = tk::call_method(self, "getMode"_n, port);
        // A port is read only with a DeviceID above 0 and a cycle time other than "none", the
        // value getMode leaves when it has no cycle time. Other ports keep an empty dict, so the
        // result still has one entry per port in port order.
        if (tk::compare(tk::item(mode, "DeviceID"_n), tk::integer<0>(), Py_GT) &&
            !tk::compare(tk::item(mode, "MasterCycleTime"_n), "none"_n, Py_EQ)) {
            bool valid = false;
            for (py::handle index : indexes) {
                py::object var = tk::call_method(api, "_getIndexVar"_n, index);
                if (!tk::truthy(var))
                    continue;
                py::object key = tk::call_method(master, "getIdentName"_n, index, var);
                tk::call_method(rwLog, "rw"_n, "reading index %s"_n, index);
                py::object value;
                try {
                    py::object raw = tk::call_method(self, "read"_n, port, index, tk::integer<0>(),
                                                     stat_of(self, port), api);
                    // Set before the text is decoded: a device that returned bytes counts as
                    // answering even if they turn out not to be valid UTF-8.
                    if (tk::length(raw) > 0)
                        valid = true;
                    Buffer b(raw);
                    Bytes text;
                    // Zero bytes are dropped wherever they stand, not just as padding at the end:
                    // 41 00 42 00 becomes "AB".
                    for (std::uint8_t c : b.view())
                        if (c)
                            text.push_back(c);
                    value = tk::steal(
                        PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(text.data()),
                                             static_cast<Py_ssize_t>(text.size()), "strict"));
                } catch (py::error_already_set& e) {
                    // KeyboardInterrupt and SystemExit do not derive from Exception and must still
                    // stop the scan. An ordinary failure costs this one index: its value becomes
                    // None and the loop goes on.
                    if (!e.matches(PyExc_Exception))
                        throw;
                    value = py::none();
                    tk::call_method(apiLogger, "debug"_n,
                                    "%s, port %s: read device info index %s: %s"_n, addr, port,
                                    index, e.value());
                }
                record[key] = value;
            }
            // When no index returned a single byte, the None values collected so far are thrown
            // away and the port looks the same as one without a device.
            if (!valid)
                record = py::dict();
        }
        result.append(record);
    }
    // The shape follows the argument: port 3 gives the dict itself, while the list [3] gives a
    // list holding one dict.
    if (result.size() == 1 && !PyList_Check(ports.ptr()))
        return result[0];
    return result;
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
