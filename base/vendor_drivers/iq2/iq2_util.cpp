#include "vendor_drivers/iq2/iq2_util.h"
#include "vendor_drivers/iq2/iq2.h"

namespace velmora::vendor::iq2 {

Bytes::Bytes(py::handle obj) {
    PyObject* o = obj.ptr();
    if (PyBytes_Check(o)) {
        data_ = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
        size_ = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
        return;
    }
    if (PyObject_GetBuffer(o, &view_, PyBUF_SIMPLE) < 0)
        throw py::error_already_set();
    held_ = true;
    data_ = static_cast<const std::uint8_t*>(view_.buf);
    size_ = static_cast<std::size_t>(view_.len);
}

Bytes::~Bytes() {
    if (held_)
        PyBuffer_Release(&view_);
}

replies::Record& reply_record(py::handle self, py::object& keep, py::handle line) {
    return replies::record(self, iqi::answers, keep, line);
}

void drop_older(replies::Record& rec, const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (std::size_t n = iqi::telegram_size(data + at, size - at)) {
        if (iqi::judged(data + at, n))
            rec.book.older(replies::View(data + at, n), replies::now());
        at += n;
    }
}

bool take_telegram(replies::Record& rec, const std::string& telegram, bool mayHold) {
    const auto* t = reinterpret_cast<const std::uint8_t*>(telegram.data());
    if (!iqi::judged(t, telegram.size()))
        return true;
    replies::View reply(t, telegram.size());
    return rec.book.judge(reply, replies::now(), {}, mayHold).verdict == replies::Verdict::Take;
}

void fail(const std::string& text) { fail(py::str(text)); }

void fail(py::handle text) { tk::raise_pellisk<"DriverException">(text); }

void too_short() { fail("IQI telegram response too short"_n); }

py::object iol_cmd(py::handle self, py::handle cmd, py::handle data, py::handle stat,
                   py::handle noLock) {
    return call_own<"_iolCmd", &Iq2MasterDriver::_iolCmd>(self, cmd, data, stat, noLock);
}

py::handle no_data() {
    static PyObject* empty = PyBytes_FromStringAndSize(nullptr, 0);
    return empty;
}

std::uint8_t status_byte(py::handle self, py::handle stat, py::handle noLock) {
    py::object value = call_own<"_getStatusEx", &Iq2MasterDriver::_getStatusEx>(self, stat, noLock);
    return static_cast<std::uint8_t>(tk::as_int64(value));
}

std::uint8_t one_byte(py::handle value) {
    py::object number = PyLong_CheckExact(value.ptr()) ? py::reinterpret_borrow<py::object>(value)
                                                       : tk::steal(PyNumber_Long(value.ptr()));
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    if (overflow || v < 0 || v > 255)
        tk::raise_builtin(PyExc_ValueError, "byte must be in range(0, 256)");
    return static_cast<std::uint8_t>(v);
}

py::object master_enum(py::handle enum_name, py::handle value) {
    py::object cls = tk::get(attr<"IoddMasterDriver">(), enum_name);
    return tk::call(cls, value);
}

bool activated(py::handle mode) {
    if (PyLong_CheckExact(mode.ptr()))
        return false;
    std::optional<std::int64_t> v = tk::int_value(mode);
    return v && (*v == iqi::mode::kOperate || *v == iqi::mode::kPreoperate);
}

bool lock_held(py::handle owner) {
    py::object lock = tk::get(owner, "_threadLock"_n);
    return tk::truthy(tk::call_method(lock, "locked"_n));
}

}  // namespace velmora::vendor::iq2
