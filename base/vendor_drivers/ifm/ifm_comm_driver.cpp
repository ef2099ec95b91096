// IfmCommDriver: the request codec (requests, replies and result codes,
// value reads and writes, data-change subscriptions) and the result-code
// texts of IfmIpBaseDriver.
#include "driver_base/transports/ip/http_exchange.h"
#include "vendor_drivers/ifm/codec/ifm_request.h"
#include "vendor_drivers/ifm/ifm_codec.h"
#include "vendor_drivers/ifm/ifm_util.h"

#include <vector>

namespace velmora::vendor {

namespace {

namespace codec = velmora::ifm;

// The bytes of one credential: a text as UTF-8, a bytes-like object as it is.
std::string_view credential(py::handle value, py::object& keep) {
    if (PyUnicode_Check(value.ptr()))
        return ifm::utf8(value, keep);
    keep = tk::steal(PyBytes_FromObject(value.ptr()));
    return {PyBytes_AS_STRING(keep.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(keep.ptr()))};
}

// The value of the "data" member: a record as compact JSON, anything else
// (its text) between braces; empty for an empty or missing `data`.
std::string data_member(py::handle data) {
    if (data.is_none() || !tk::truthy(data))
        return {};
    py::object keep;
    if (PyDict_Check(data.ptr())) {
        py::str text = ifm::json_compact(data);
        return std::string(ifm::utf8(text, keep));
    }
    return codec::braced(ifm::utf8(data, keep));
}

py::str build_request(py::handle adr, py::handle data, py::handle auth, py::handle cid) {
    py::object keepAdr, keepUser, keepPasswd;
    std::optional<codec::Auth> credentials;
    if (!auth.is_none() && tk::truthy(auth))
        credentials = codec::Auth{credential(tk::item(auth, 0), keepUser),
                                  credential(tk::item(auth, 1), keepPasswd)};
    return ifm::text_of(codec::request_text(tk::as_int64(cid), ifm::utf8(adr, keepAdr),
                                            data_member(data), credentials));
}

// The reply body as JSON; a body that holds none (short, cut, not UTF-8,
// nested beyond the interpreter's depth) is an invalid reply.
py::object decoded(py::handle body, py::handle address, py::handle adr) {
    try {
        return ifm::json_loads(body);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_RecursionError))
            throw;
        tk::raise_from(tk::call(tk::pellisk<"InvalidDataException">(),
                                tk::concat({"Invalid reply from "_n, tk::str_of(address), " to "_n,
                                            tk::str_of(adr), ": "_n, tk::str_of(e.value())})),
                       e.value());
    }
}

// The IO-Link error code of an "error" text; none when it is no number.
py::object iolink_error(py::handle error) {
    return tk::steal_unless(PyLong_FromUnicodeObject(error.ptr(), 16), PyExc_ValueError);
}

struct Answer {
    py::object record;
    codec::Outcome outcome;
    py::handle address, adr;
};

// One request: built, sent through the transport, decoded and timed; a
// failure code raises. Code 230 comes back as RebootText with its record;
// codes 231 to 233 (processed, with a remark) as the record, the remark
// logged.
Answer exchange(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                py::handle noLock, py::handle timeout) {
    py::object start = ifm::now();
    py::str request = build_request(adr, data, auth, cid);
    py::object body = tk::call(sendRcvFnc, address, request, stat, auth, noLock, timeout);
    py::object reply = decoded(body, address, adr);
    if (!stat.is_none())
        tk::add_stat(stat, "receiveDuration"_n, ifm::minus(ifm::now(), start));
    const ifm::Reply r(korrin::ip::At{address}, adr);
    py::object code = r.integer(r.need(reply, "code"_n), "code");
    std::optional<std::int64_t> number = tk::int_value(code);
    py::object error;
    if (number != 200 && number != 230)
        error = tk::optional_item(reply, "error"_n);
    bool hasError = error && PyUnicode_Check(error.ptr()) && PyUnicode_GET_LENGTH(error.ptr()) > 0;
    codec::Outcome outcome = codec::decide(number, hasError);
    switch (outcome) {
        case codec::Outcome::Reply:
        case codec::Outcome::RebootText: return {reply, outcome, address, adr};
        case codec::Outcome::Processed:
            if (py::object log = ifm::logger())
                tk::call_method(log, "debug"_n, "ifm %s %s: %s"_n, address, adr,
                                IfmIpBaseDriver::_getCodeText(code));
            return {reply, outcome, address, adr};
        case codec::Outcome::IoLinkError:
            if (py::object value = iolink_error(error))
                tk::raise_pellisk<"IOLinkException">(value, iodd);
            break;
        case codec::Outcome::RequestFailed: break;
    }
    tk::raise_pellisk<"RequestException">(tk::concat({"Request failed for "_n, tk::str_of(address),
                                                      ": "_n, IfmIpBaseDriver::_getCodeText(code)}),
                                          code);
}

py::object reply_data(const Answer& answer) {
    return ifm::Reply(korrin::ip::At{answer.address}, answer.adr).need(answer.record, "data"_n);
}

// The text of a value or duration as a request writes it, and whether it is
// written as a JSON string.
std::string value_text(py::handle value, bool asStr, bool& quoted) {
    py::object keep;
    quoted = asStr || PyUnicode_Check(value.ptr());
    if (!quoted) {
        if (value.ptr() == Py_True)
            return "true";
        if (value.ptr() == Py_False)
            return "false";
        if (value.is_none())
            return "null";
    }
    return std::string(ifm::utf8(value, keep));
}

std::optional<std::string> duration_text(py::handle duration) {
    if (duration.is_none())
        return std::nullopt;
    py::object keep;
    return std::string(ifm::utf8(duration, keep));
}

std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

// adr + the service of a subscription request, as a new text.
py::str service_address(py::handle adr, py::handle service) {
    return tk::concat({tk::str_of(adr), service});
}

py::object subscription_request(py::handle address, py::handle sendRcvFnc, py::handle adr,
                                py::handle stat, const std::string& members, py::handle auth,
                                py::handle cid, bool wantData) {
    py::str data = ifm::text_of(members);
    return korrin::ip::judged([&] {
        Answer reply = exchange(address, sendRcvFnc, adr, stat, data, auth, cid, Py_None, Py_False,
                                tk::integer<0>());
        return wantData ? reply_data(reply) : py::none();
    });
}

}  // namespace

namespace IfmCommDriver {

py::object _checkUpdateEvents(py::handle, py::handle) { return py::none(); }

py::object _getTlg(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                   py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                   py::handle noLock, py::handle timeout) {
    return korrin::ip::judged([&] {
        Answer reply =
            exchange(address, sendRcvFnc, adr, stat, data, auth, cid, iodd, noLock, timeout);
        if (reply.outcome == codec::Outcome::RebootText)
            return IfmIpBaseDriver::_getCodeText(tk::integer<230>());
        return reply.record;
    });
}

py::object _getTlgData(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                       py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                       py::handle noLock, py::handle timeout) {
    return korrin::ip::judged([&] {
        return reply_data(
            exchange(address, sendRcvFnc, adr, stat, data, auth, cid, iodd, noLock, timeout));
    });
}

py::object _getTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle data, py::handle auth, py::handle cid, py::handle iodd,
                        py::handle noLock, py::handle timeout) {
    return korrin::ip::judged([&] {
        py::object values =
            _getTlgData(address, sendRcvFnc, adr, stat, data, auth, cid, iodd, noLock, timeout);
        return ifm::Reply(korrin::ip::At{address}, adr).need(values, "value"_n);
    });
}

py::object _getTlgMulti(py::handle address, py::handle sendRcvFnc, py::handle adrs, py::handle stat,
                        py::handle auth, py::handle cid, py::handle base, py::handle strip,
                        py::handle iodd, py::handle noLock) {
    py::object keepBase, keepStrip;
    std::string_view baseText = ifm::utf8(base, keepBase);
    std::string_view stripText;
    if (strip.is_none())
        stripText = baseText;
    else
        stripText = ifm::utf8(strip, keepStrip);

    py::list items = tk::steal(PySequence_List(adrs.ptr()));
    std::vector<py::object> keep(items.size());
    std::vector<std::string_view> texts;
    texts.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        texts.push_back(ifm::utf8(items[i], keep[i]));
    py::str data = ifm::text_of(codec::multi_read_members(texts, baseText));

    py::handle service = "/getdatamulti"_n;
    return korrin::ip::judged([&] {
        const ifm::Reply r(korrin::ip::At{address}, service);
        py::object reply = r.object(_getTlgData(address, sendRcvFnc, service, stat, data, auth, cid,
                                                iodd, noLock, tk::integer<0>()),
                                    "data");
        py::dict result;
        py::object entries = tk::call_method(reply, "items"_n);
        for (py::handle entry : entries) {
            auto [key, value] = tk::unpack_pair(entry);
            py::object keepKey;
            py::str shaped = ifm::text_of(codec::multi_key(ifm::utf8(key, keepKey), stripText));
            py::object code = r.integer(r.need(value, "code"_n), "code");
            if (!ifm::entry_carried_out(code))
                tk::raise_pellisk<"DriverException">(
                    tk::concat({"Failed to read "_n, shaped, ": "_n,
                                tk::str_of(IfmIpBaseDriver::_getError(code))}));
            result[shaped] = r.need(value, "data"_n);
        }
        return result;
    });
}

py::object _setTlgValue(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle value, py::handle auth, py::handle cid, py::handle duration,
                        py::handle iodd, py::handle noLock, py::handle asStr) {
    py::object keepAdr;
    py::str service = ifm::text_of(codec::setdata_address(ifm::utf8(adr, keepAdr)));
    bool quoted = false;
    std::string text = value_text(value, tk::truthy(asStr), quoted);
    std::optional<std::string> lasting = duration_text(duration);
    py::str data = ifm::text_of(codec::new_value_members(text, quoted, view(lasting)));
    py::object result = _getTlg(address, sendRcvFnc, service, stat, data, auth, cid, iodd, noLock,
                                tk::integer<0>());
    return PyUnicode_Check(result.ptr()) ? result : py::none();
}

py::object _setTlgValueStr(py::handle address, py::handle sendRcvFnc, py::handle adr,
                           py::handle stat, py::handle value, py::handle auth, py::handle cid,
                           py::handle duration, py::handle iodd, py::handle noLock) {
    return _setTlgValue(address, sendRcvFnc, adr, stat, value, auth, cid, duration, iodd, noLock,
                        Py_True);
}

py::object _getSubscriptionInfo(py::handle address, py::handle sendRcvFnc, py::handle adr,
                                py::handle stat, py::handle callback, py::handle auth,
                                py::handle cid) {
    py::object keep;
    return subscription_request(
        address, sendRcvFnc, service_address(adr, "/datachanged/getsubscriptioninfo"_n), stat,
        codec::callback_members(ifm::utf8(callback, keep)), auth, cid, true);
}

py::object _subscribe(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                      py::handle callback, py::handle datatosend, py::handle auth, py::handle cid,
                      py::handle duration) {
    py::list items;
    if (PyList_Check(datatosend.ptr()) || PyTuple_Check(datatosend.ptr()))
        items = tk::steal(PySequence_List(datatosend.ptr()));
    else
        items.append(datatosend);
    std::vector<py::object> keep(items.size());
    std::vector<std::string_view> texts;
    for (std::size_t i = 0; i < items.size(); ++i)
        texts.push_back(ifm::utf8(items[i], keep[i]));
    py::object keepCallback;
    std::optional<std::string> lasting = duration_text(duration);
    return subscription_request(
        address, sendRcvFnc, service_address(adr, "/datachanged/subscribe"_n), stat,
        codec::subscribe_members(ifm::utf8(callback, keepCallback), texts, view(lasting)), auth,
        cid, false);
}

py::object _unsubscribe(py::handle address, py::handle sendRcvFnc, py::handle adr, py::handle stat,
                        py::handle callback, py::handle auth, py::handle cid) {
    py::object keep;
    return subscription_request(
        address, sendRcvFnc, service_address(adr, "/datachanged/unsubscribe"_n), stat,
        codec::callback_members(ifm::utf8(callback, keep)), auth, cid, false);
}

}  // namespace IfmCommDriver

namespace IfmCommDriver::PortStatus {

py::object active(py::handle self) { return port_status_active(self); }

}  // namespace IfmCommDriver::PortStatus

namespace IfmIpBaseDriver {

namespace {

// IfmIpBaseDriver._codes[code], looked up at call time; null when missing.
py::object code_entry(py::handle code) {
    return tk::optional_item(tk::get(attr<"IfmIpBaseDriver">(), "_codes"_n), code);
}

py::str unknown_code(py::handle code) { return tk::concat({"code "_n, tk::str_of(code)}); }

}  // namespace

py::object _getCodeText(py::handle code) {
    py::object entry = code_entry(code);
    if (!entry)
        return unknown_code(code);
    return tk::concat({tk::str_of(tk::item(entry, 0)), " ("_n, tk::str_of(code), ")"_n});
}

py::object _getError(py::handle code) {
    py::object entry = code_entry(code);
    return entry ? tk::item(entry, 0) : py::object(unknown_code(code));
}

py::object _getErrorDescription(py::handle code) {
    return tk::item(tk::item(tk::get(attr<"IfmIpBaseDriver">(), "_codes"_n), code), 1);
}

}  // namespace IfmIpBaseDriver

}  // namespace velmora::vendor
