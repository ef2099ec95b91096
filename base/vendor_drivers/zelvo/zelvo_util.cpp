/*
 * Turns Python request values into frame and payload bytes for the codec, raises the matching
 * Python errors, and carries out the connect, disconnect, timeout and repr steps of a device
 * driver. Numbers pass through field, which bounds them before they are narrowed, and buffers
 * through Bytes, which holds them while the codec reads; to_bytes then copies the codec's result
 * into a new Python object. The device functions hold no state of their own: they work on
 * attributes of self, its master and the port registry, so device_register and device_disconnect
 * must name a port by the same address and number.
 */
#include "vendor_drivers/zelvo/zelvo_util.h"
#include "vendor_drivers/port_device.h"

namespace velmora::vendor::zelvoutil {

namespace {}  // namespace

Bytes::Bytes(py::handle obj) {
    py::handle source = obj;
    // An object without the buffer protocol is converted first. source is only a borrowed handle,
    // so owner_ must hold the new bytes object until the buffer request below has taken it.
    if (!PyObject_CheckBuffer(obj.ptr())) {
        owner_ = tk::steal(PyBytes_FromObject(obj.ptr()));
        source = owner_;
    }
    // When this throws, the constructor has not finished and the destructor does not run, so a
    // failed request is never released.
    if (PyObject_GetBuffer(source.ptr(), &buf_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
}

// The body runs before the members are destroyed, so the buffer is released before owner_ drops
// its reference. A view taken from this object must not be used after that.
Bytes::~Bytes() { PyBuffer_Release(&buf_); }

py::bytes to_bytes(zelvo::View v) {
    // The interpreter copies the bytes, so callers may pass a view of a local array or even of one
    // byte on the stack.
    return tk::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()),
                                               static_cast<Py_ssize_t>(v.size())));
}

py::handle empty_bytes() {
    // Created at the first call and never released; callers get a borrowed handle and must not
    // drop a reference they did not take.
    static PyObject* empty = PyBytes_FromStringAndSize(nullptr, 0);
    return empty;
}

py::bytes frame(py::handle cmd, zelvo::View payload) {
    // The range check has to come before the narrowing: 256 cast to a byte would become command 0.
    auto command = static_cast<zelvo::Byte>(field(cmd, 256, zelvo::kCommandRange));
    if (payload.size() > zelvo::kMaxPayload)
        raise_value_error(zelvo::kPayloadTooLong);
    // A null source allocates the bytes object without filling it. Writing into it in place is
    // allowed only because no other code holds a reference yet, and it avoids a second copy.
    py::bytes out = tk::steal(PyBytes_FromStringAndSize(
        nullptr, static_cast<Py_ssize_t>(payload.size() + zelvo::kHeader)));
    zelvo::write_frame(command, payload,
                       reinterpret_cast<zelvo::Byte*>(PyBytes_AS_STRING(out.ptr())));
    return out;
}

std::int64_t field(py::handle value, std::int64_t limit, const char* text) {
    // Takes integers and objects with __index__; a float such as 1.0 is refused rather than
    // truncated.
    py::object number = tk::steal(PyNumber_Index(value.ptr()));
    int overflow = 0;
    // A result of -1 is ambiguous: it may be the value, an error or an overflow. An overflow sets
    // only the flag and no Python error, so 2**70 passes the error check and ends as
    // ValueError(text) in the range test, just as -1 does.
    long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || v < 0 || v >= limit)
        raise_value_error(text);
    return v;
}

void raise_invalid_data(const std::string& text) {
    tk::raise_pellisk<"InvalidDataException">(to_str(text));
}

void raise_driver_error(const std::string& text) {
    tk::raise_pellisk<"DriverException">(to_str(text));
}

void raise_value_error(const char* text) { tk::raise_builtin(PyExc_ValueError, text); }

void raise_timeout() {
    // The error must be set first, because error_already_set picks up the pending Python error.
    PyErr_SetString(PyExc_TimeoutError, "timed out");
    throw py::error_already_set();
}

// ------------------------------------------------------------ payloads

py::bytes isdu_read_payload(py::handle index, py::handle subIdx) {
    // The limits are exclusive: 0x10000 admits 0 to 65535 and 0x100 admits 0 to 255, which are the
    // ranges of the two casts. The index is checked first, so its error wins when both are out of
    // range.
    auto i = static_cast<std::uint16_t>(field(index, 0x10000, zelvo::kIndexRange));
    auto s = static_cast<zelvo::Byte>(field(subIdx, 0x100, zelvo::kSubindexRange));
    auto payload = zelvo::isdu_read_payload(i, s);
    return to_bytes(zelvo::View(payload.data(), payload.size()));
}

py::bytes isdu_write_payload(py::handle index, py::handle subIdx, py::handle data) {
    auto i = static_cast<std::uint16_t>(field(index, 0x10000, zelvo::kIndexRange));
    auto s = static_cast<zelvo::Byte>(field(subIdx, 0x100, zelvo::kSubindexRange));
    // value must outlive the codec call below, which reads the caller's data through this buffer.
    Bytes value(data);
    if (value.view().size() > zelvo::kMaxWriteData)
        raise_value_error(zelvo::kWriteDataTooLong);
    auto payload = zelvo::isdu_write_payload(i, s, value.view());
    return to_bytes(zelvo::View(payload.data(), payload.size()));
}

py::bytes pd_out_payload(py::handle pdOut) {
    Bytes out(pdOut);
    if (out.view().size() > zelvo::kMaxPdOut)
        raise_value_error(zelvo::kPdOutTooLong);
    auto payload = zelvo::pd_out_payload(out.view());
    return to_bytes(zelvo::View(payload.data(), payload.size()));
}

py::bytes pd_valid_payload(py::handle pdValid) {
    // Python truthiness decides, not identity with True: 0, None and an empty string all give the
    // invalid code.
    zelvo::Byte b = tk::truthy(pdValid) ? zelvo::kPdValid : zelvo::kPdInvalid;
    return to_bytes(zelvo::View(&b, 1));
}

py::bytes page_payload(std::int64_t address) {
    auto b = static_cast<zelvo::Byte>(address);
    return to_bytes(zelvo::View(&b, 1));
}

py::object written(py::handle data) {
    // Borrowing adds a reference of its own to the integer object, so the caller can release the
    // result like any other.
    return py::reinterpret_borrow<py::object>(tk::truthy(data) ? tk::integer<1>()
                                                               : tk::integer<0>());
}

StreamSetup stream_setup(py::handle self, py::handle sampleTimeMs, py::handle timedSampling) {
    py::object limits = tk::call_method(self, "getStreamingSpec"_n);
    // The spec is read by position: minimum, scale, maximum, then the minimum for timed sampling.
    // The check below takes the scale before the minimum, so the two orders must not be mixed up.
    py::object minDt = tk::item(limits, 0), scale = tk::item(limits, 1),
               maxDt = tk::item(limits, 2), minDtTimedMs = tk::item(limits, 3);
    py::object setup = tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, scale, minDt,
                                       maxDt, minDtTimedMs, timedSampling);
    // The sample time is the product of the first two results of the check. Python does the
    // multiplication, so the result keeps the number type Python gives it; the third result
    // becomes the software flag.
    py::object sampleTime =
        tk::steal(PyNumber_Multiply(tk::item(setup, 0).ptr(), tk::item(setup, 1).ptr()));
    return {sampleTime, tk::truthy(tk::item(setup, 2))};
}

// ------------------------------------------------------------ records

py::dict master_info(py::handle address, py::handle serial, py::handle product, py::handle vendor,
                     py::handle firmware, py::handle stack, py::handle appTag) {
    // Fields for which the arguments carry nothing are still entered, as None, so that a reader
    // finds the same keys in each record.
    py::handle none = Py_None;
    Bytes raw(serial);
    py::dict info;
    tk::set_item(info, "Address"_n, address);
    tk::set_item(info, "MAC Address"_n, none);
    tk::set_item(info, "Vendor ID"_n, none);
    tk::set_item(info, "Device ID"_n, none);
    tk::set_item(info, "Serial Number"_n, to_str(zelvo::hex_plain(raw.view())));
    tk::set_item(info, "Vendor Name"_n, vendor);
    tk::set_item(info, "Product Name"_n, product);
    tk::set_item(info, "Product Code"_n, none);
    tk::set_item(info, "Firmware Version"_n, firmware);
    tk::set_item(info, "Stack Version"_n, stack);
    tk::set_item(info, "Hardware-Revision"_n, none);
    tk::set_item(info, "Application Tag"_n, appTag);
    return info;
}

bool on_loop_thread() {
    // Compares thread objects by identity. While no loop thread is set, _thread is None and the
    // answer is false.
    py::object thread = tk::get(attr<"IoddBaseDriver">(), "_thread"_n);
    py::object current = tk::call(tk::sysattr("threading"_n, "current_thread"_n));
    return !thread.is_none() && thread.ptr() == current.ptr();
}

double now() { return tk::wall_time(); }

py::object now_object() { return tk::steal(PyObject_CallNoArgs(tk::time_attr("time"_n).ptr())); }

void add_stat(py::handle stat, py::handle name, py::handle value) {
    if (stat.is_none() || !tk::truthy(stat))
        return;
    tk::add_stat(stat, name, value);
}

py::object json_text(py::handle obj) {
    return tk::call_method_kw<"indent", "ensure_ascii">(attr<"json">(), "dumps"_n, {obj},
                                                        {tk::integer<4>(), Py_False});
}

// ------------------------------------------------------------ device drivers

void device_init(py::handle self, py::handle master, py::handle port, py::handle iodd) {
    // Refuses a wrong master before self is touched, so a failed call leaves no attributes behind.
    require_master(master);
    // The identity cache starts empty; device_repr fills it at its first fetch.
    tk::set(self, "_devIdent"_n, Py_None);
    tk::call_method(attr<"Korrin">(), "__init__"_n, self, master, port, iodd);
}

void device_disconnect(py::handle self, py::handle options, py::handle iodd) {
    py::object master = tk::get(self, "master"_n);
    py::object port = tk::get(self, "port"_n);
    // It disconnects its master too: refused in a callback before anything changes.
    tk::refuse_in_callbacks_of_master(master);
    // Each step runs whatever the ones before raised (a stream's stop that got
    // no answer); the first error is raised at the end.
    tk::Steps steps;
    steps.run(
        [&] { tk::call_method(master, "_disconnectDefault"_n, port, options, Py_False, iodd); });
    steps.run([&] {
        // The address is read inside the step, so a failure to read it is recorded like any other
        // error and the later steps still run.
        tk::call_method(registry(), "removePort"_n, tk::get(master, "address"_n), port, Py_None);
    });
    // A master closed already (by a forced disconnect of its own) stays closed.
    steps.run([&] {
        if (tk::truthy(tk::call_method(master, "connected"_n)))
            tk::call_method(master, "disconnect"_n);
    });
    // Runs even when the steps above failed, so the device does not go on reporting a connection
    // after an error.
    steps.run([&] {
        tk::set(self, "_connected"_n, Py_False);
        tk::set(self, "_connectediodd"_n, Py_None);
    });
    steps.rethrow();
}

void device_register(py::handle self, py::handle iodd) {
    py::object master = tk::get(self, "master"_n);
    tk::call_method(registry(), "addPort"_n, tk::get(master, "address"_n), tk::get(self, "port"_n),
                    self);
    // Set only after addPort has returned, so a refused registration does not leave the IODD
    // object behind.
    tk::set(self, "_connectediodd"_n, iodd);
}

void device_record(py::handle self, double duration) {
    // Held to the end of the scope, so the statistics object is both looked up and changed under
    // the lock.
    tk::Hold hold(tk::get(tk::get(self, "master"_n), "_threadLock"_n));
    tk::add_stat(tk::get(self, "stat"_n), "drvConnectDuration"_n, py::float_(duration));
}

void device_update_timeout(py::handle self, py::handle minTimeout, py::handle attribute) {
    py::object base = tk::get(self, "baseDrv"_n);
    // Strictly greater: with a current value of 2, a minimum of 5 refreshes the options with
    // timeout 5, while 2 or 1 changes nothing. The option is named timeout whichever attribute was
    // compared.
    if (!tk::compare(minTimeout, tk::get(base, attribute), Py_GT))
        return;
    py::dict options;
    tk::set_item(options, "timeout"_n, minTimeout);
    tk::call_method(base, "refreshOptions"_n, options);
}

py::object device_repr(py::handle self) {
    py::object master = tk::get(self, "master"_n);
    py::object port = tk::get(self, "port"_n);
    // Sampled before the driver calls below, and used to decide whether this repr may fetch from
    // the master.
    bool locked = tk::truthy(tk::call_method(tk::get(master, "_threadLock"_n), "locked"_n));
    py::dict out;
    if (!tk::truthy(tk::call_method(self, "isValid"_n))) {
        tk::set_item(out, "IoddDriver"_n, "invalid"_n);
        return json_text(out);
    }
    // Fetched only from a connected master that no other thread is using.
    if (!locked && !on_loop_thread() && tk::truthy(tk::call_method(master, "connected"_n))) {
        // Both values are fetched only while the cached one is empty; later calls reuse them, and
        // a call that may not fetch shows whatever is cached.
        if (!tk::truthy(tk::get(master, "_masterInfo"_n)))
            tk::call_method(master, "getMasterInfo"_n);
        if (!tk::truthy(tk::get(self, "_devIdent"_n)))
            tk::set(self, "_devIdent"_n, tk::call_method(master, "getDeviceInfo"_n, port));
    }
    py::object mode = tk::item(tk::get(master, "_portModes"_n), port);
    py::dict inner;
    tk::set_item(inner, "address"_n, tk::get(master, "address"_n));
    tk::set_item(inner, "port"_n, port);
    tk::set_item(
        inner, "driverInfo"_n,
        undefined_if_none(tk::call_method(tk::get(master, "baseDrv"_n), "getDriverInfo"_n)));
    tk::set_item(inner, "masterInfo"_n, undefined_if_none(tk::get(master, "_masterInfo"_n)));
    // A mode that is set is shown as its text, since the JSON encoder may not know the type of the
    // mode object.
    tk::set_item(inner, "mode"_n,
                 mode.is_none() ? undefined_if_none(mode) : py::object(tk::str_of(mode)));
    tk::set_item(inner, "connected"_n, tk::call_method(self, "connected"_n));
    tk::set_item(inner, "deviceInfo"_n, undefined_if_none(tk::get(self, "_devIdent"_n)));
    tk::set_item(out, "IoddDriver"_n, inner);
    return json_text(out);
}

}  // namespace velmora::vendor::zelvoutil
