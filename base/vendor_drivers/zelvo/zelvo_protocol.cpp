// ZelvoMasterDriver, the statics both transports share: building command
// frames, checking replies, parsing event frames and the lost-device state
// that master events keep.
#include "vendor_drivers/zelvo/zelvo.h"
#include "vendor_drivers/zelvo/zelvo_util.h"

namespace velmora::vendor {

using zelvoutil::zelvo::Check;

namespace {

namespace zelvo = zelvoutil::zelvo;

py::object event_member(py::handle enumName, py::handle member) {
    return tk::get(tk::get(attr<"Korrin">(), enumName), member);
}

py::handle type_enum() { return "EventType"_n; }
py::handle mode_enum() { return "EventMode"_n; }

py::object type_member(velmora::devices::Type t) {
    using T = velmora::devices::Type;
    switch (t) {
        case T::Notification: return event_member(type_enum(), "NOTIFICATION"_n);
        case T::Warning: return event_member(type_enum(), "WARNING"_n);
        case T::Error: return event_member(type_enum(), "ERROR"_n);
        default: return py::reinterpret_borrow<py::object>(tk::integer<0>());
    }
}

py::object mode_member(velmora::devices::Mode m) {
    using M = velmora::devices::Mode;
    switch (m) {
        case M::SingleShot: return event_member(mode_enum(), "SINGLE_SHOT"_n);
        case M::Disappeared: return event_member(mode_enum(), "DISAPPEARED"_n);
        case M::Appeared: return event_member(mode_enum(), "APPEARED"_n);
        default: return py::reinterpret_borrow<py::object>(tk::integer<0>());
    }
}

// The code of a master event: its data as an unsigned little-endian number.
py::object master_code(zelvo::View data) {
    if (data.size() <= 8)
        return tk::steal(PyLong_FromUnsignedLongLong(zelvo::little_endian(data)));
    py::handle int_type(reinterpret_cast<PyObject*>(&PyLong_Type));
    return tk::call_method(int_type, "from_bytes"_n, zelvoutil::to_bytes(data), "little"_n);
}

// counters[port] += 1, from 0 for the port's first event; the new count.
py::object count_event(py::handle counters, py::handle port) {
    py::object count = tk::optional_item(counters, port);
    py::object next = tk::steal(
        PyNumber_Add((count ? count : py::reinterpret_borrow<py::object>(tk::integer<0>())).ptr(),
                     tk::integer<1>().ptr()));
    tk::set_item(counters, port, next);
    return next;
}

}  // namespace

namespace ZelvoMasterDriver {

py::object _genCmd(py::handle cmd, py::handle data) {
    zelvoutil::Bytes payload(data);
    return zelvoutil::frame(cmd, payload.view());
}

py::object _checkCmdRet(py::handle ret, py::handle idx) {
    zelvoutil::Bytes reply(ret);
    std::int64_t expected = tk::as_int64(idx);
    switch (zelvo::check_ident(reply.view(), expected)) {
        case Check::Ok: return py::none();
        case Check::TooShort:
            zelvoutil::raise_invalid_data(zelvo::invalid_length_text(reply.view()));
        default:
            zelvoutil::raise_invalid_data(zelvo::invalid_index_text(reply.view()[0], expected));
    }
}

py::object _processCmdRet(py::handle ret, py::handle idx) {
    zelvoutil::Bytes reply(ret);
    zelvo::CommandReply r = zelvo::command_reply(reply.view());
    if (r.status == Check::Failed)
        zelvoutil::raise_driver_error(zelvo::failed_command_text(tk::as_int64(idx), r.error));
    if (r.status != Check::Ok)
        zelvoutil::raise_invalid_data(zelvo::invalid_length_text(reply.view()));
    return zelvoutil::to_bytes(r.data);
}

py::object _processIsduRet(py::handle data, py::handle index, py::handle subIdx, py::handle iodd) {
    zelvoutil::Bytes reply(data);
    std::int64_t i = tk::as_int64(index), s = tk::as_int64(subIdx);
    zelvo::IsduReply r = zelvo::isdu_reply(reply.view(), i, s);
    switch (r.status) {
        case Check::Ok: return zelvoutil::to_bytes(r.value);
        case Check::WrongParameter:
            zelvoutil::raise_invalid_data(zelvo::invalid_isdu_text(reply.view(), i, s));
        case Check::DeviceError: tk::raise_pellisk<"IOLinkException">(py::int_(r.code), iodd);
        case Check::Refused:
            tk::raise_pellisk<"RequestException">(to_str(zelvo::failed_isdu_text(i, s)),
                                                  py::int_(r.error));
        default: zelvoutil::raise_invalid_data(zelvo::invalid_length_text(reply.view()));
    }
}

py::object _parseZelvoRawEvent(py::handle ret, py::handle port, py::handle,
                               py::handle eventCounters) {
    zelvoutil::Bytes frame(ret);
    zelvo::Event e = zelvo::parse_event(frame.view());
    if (e.status != Check::Ok)
        zelvoutil::raise_invalid_data(zelvo::invalid_length_text(frame.view()));
    py::object code, instance, flag;
    if (e.master) {
        code = master_code(e.code_bytes);
        instance = py::reinterpret_borrow<py::object>(tk::integer<0>());
        flag = py::bool_(true);
    } else {
        code = py::int_(e.code);
        instance = py::int_(e.instance);
        flag = py::int_(e.source);
    }
    py::object source =
        tk::call_method(tk::get(attr<"Korrin">(), "EventSource"_n), "fromSimple"_n, flag);
    py::object counter = count_event(eventCounters, port);
    py::tuple event = py::make_tuple(code, type_member(e.type), mode_member(e.mode), source,
                                     counter, zelvoutil::now_object(), py::none());
    return py::make_tuple(event, instance, flag, tk::integer<0>());
}

py::object _processMasterZelvoEventsState(py::handle, py::handle code, py::handle, py::handle,
                                          py::handle port, py::handle, py::handle lostDevice) {
    if (!tk::optional_item(lostDevice, port))
        tk::set_item(lostDevice, port, Py_False);
    auto value = tk::int_value(code);
    int change = -1;
    if (value && *value >= 0)
        change = zelvo::lost_device_change(static_cast<std::uint64_t>(*value));
    if (change >= 0)
        tk::set_item(lostDevice, port, change ? Py_True : Py_False);
    return py::none();
}

}  // namespace ZelvoMasterDriver

}  // namespace velmora::vendor
