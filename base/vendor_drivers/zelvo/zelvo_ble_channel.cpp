// ZelvoBleMasterDriver: the command channel over the command characteristic
// (one GATT write with response, the reply as a notification), its
// notification handler, and the master identity read over it.
//
// Reply notifications queue up in the order they come (the last one also in
// _ret). A command waits for a reply that echoes its command (and, for ISDU,
// the index and subindex of its payload) until one deadline; other replies
// are dropped meanwhile. A reply of a kind the master still owes an earlier,
// timed-out command is held until the deadline: a second one of the kind
// shows it was the late reply (a master answers in order), else it was the
// answer after all. The GATT write itself is bounded by the same time-out.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

#include "toolkit/blocking.h"
#include "toolkit/native.h"

namespace velmora::vendor {

namespace zelvobleutil {

py::object client_of(py::handle self) {
    py::object client = tk::get(self, "_client"_n);
    if (client.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return client;
}

zelvoutil::zelvo::OwedReplies& owed_replies(py::handle self, py::object& keep) {
    using State = tk::Native<zelvoutil::zelvo::OwedReplies, "_owedReplies",
                             "velmora.base._Korrin.ZelvoBleMasterDriver._owedReplies">;
    if (zelvoutil::zelvo::OwedReplies* owed = State::find(self, keep))
        return *owed;
    zelvoutil::zelvo::OwedReplies& owed = State::attach(self);
    State::find(self, keep);
    return owed;
}

py::object stream_skip(py::handle sampleTimeMs) {
    if (sampleTimeMs.is_none())
        return py::reinterpret_borrow<py::object>(tk::integer<0>());
    double ms = PyFloat_AsDouble(sampleTimeMs.ptr());
    if (ms == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return tk::steal(PyLong_FromLongLong(zelvoutil::zelvo::stream_skip(ms)));
}

}  // namespace zelvobleutil

namespace {

namespace zelvo = zelvoutil::zelvo;

// The application tag: the text of handle 21 of the master's GATT table, or
// the peer name the client reports.
tk::Coro application_tag(py::handle client) {
    py::object services = tk::get(client, "services"_n);
    py::object table = tk::get(services, "characteristics"_n);
    py::object characteristic = tk::optional_item(table, tk::integer<21>());
    if (!characteristic)
        co_return tk::str_of(tk::get(client, "name"_n));
    py::object value = co_await tk::call_method(client, "read_gatt_char"_n, characteristic);
    co_return tk::steal(PyUnicode_FromEncodedObject(value.ptr(), "utf-8", "strict"));
}

py::object tag_of(py::handle client) {
    static py::handle fn = tk::function("velmora.base._Korrin", "ZelvoBleMasterDriver._appTag",
                                        "_appTag", {"client"}, nullptr, tk::Fn<&application_tag>{})
                               .release();
    return tk::call(fn, client);
}

py::object write_gatt_char(py::handle client, py::handle frame) {
    return tk::call_method_kw<"response">(client, "write_gatt_char"_n,
                                          {zelvobleutil::rw_uuid(), frame}, {Py_True});
}

// What a command waits for: its command and, for ISDU, the index and
// subindex at the start of its payload, which the reply echoes.
zelvo::Signature signature_of(py::handle cmd, py::handle value) {
    zelvo::Signature s;
    s.cmd = tk::as_int64(cmd);
    if (s.cmd == zelvo::kIsdu) {
        zelvoutil::Bytes payload(value);
        zelvo::View v = payload.view();
        if (v.has(2)) {
            s.index = v[0] | v[1] << 8;
            s.subindex = v[2];
        }
    }
    return s;
}

// The reply a command takes from the queued notifications.
struct Sift {
    py::handle self;
    zelvo::Signature request;
    zelvo::OwedReplies& owed;
    py::object logger = tk::api_logger();
    py::object held;  // a reply of the command's kind that may be a late one

    void debug(const std::string& text) const {
        if (logger)
            tk::call_method(logger, "debug"_n, "%s"_n, to_str(text));
    }

    void dropped(zelvo::View view) const {
        if (logger)
            debug("zelvo-BLE " + std::string(py::str(tk::get(self, "address"_n))) +
                  ": late reply dropped: 0x" + zelvo::hex_plain(view));
    }

    // The command's reply among the queued ones, or nothing yet.
    py::object take(py::handle replies) {
        double now = tk::steady_seconds();
        while (tk::length(replies)) {
            py::object reply = tk::call_method(replies, "popleft"_n);
            zelvoutil::Bytes bytes(reply);
            zelvo::View view = bytes.view();
            if (!zelvo::answers(view, request)) {
                if (owed.settle(view, now))
                    dropped(view);
                else if (view.empty())
                    debug(zelvo::invalid_length_text(view));
                else if (view[0] != request.cmd)
                    debug(zelvo::invalid_index_text(view[0], request.cmd));
                else if (view.has(5))
                    debug(zelvo::invalid_isdu_text(view, request.index, request.subindex));
                else
                    debug(zelvo::invalid_length_text(view));
                continue;
            }
            if (owed.owes(view, now)) {
                if (held) {
                    // A second reply of the kind: the held one was the late reply.
                    zelvoutil::Bytes earlier(held);
                    owed.settle(earlier.view(), now);
                    dropped(earlier.view());
                    held = py::object();
                }
                if (owed.owes(view, now)) {
                    held = std::move(reply);
                    continue;
                }
            }
            return reply;
        }
        return py::object();
    }

    // At the deadline: the held reply is the answer; what was owed of its kind is given up.
    py::object take_held() {
        py::object reply = std::move(held);
        if (reply) {
            zelvoutil::Bytes bytes(reply);
            owed.forget(bytes.view());
        }
        return reply;
    }

    // What came before the command was sent cannot answer it.
    void before(py::handle replies) {
        double now = tk::steady_seconds();
        while (tk::length(replies)) {
            py::object reply = tk::call_method(replies, "popleft"_n);
            zelvoutil::Bytes bytes(reply);
            owed.settle(bytes.view(), now);
            dropped(bytes.view());
        }
    }
};

bool is_timeout(py::error_already_set& e, py::handle asyncio) {
    return e.matches(tk::get(asyncio, "TimeoutError"_n));
}

}  // namespace

namespace ZelvoBleMasterDriver {

tk::Coro _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object frame = ZelvoMasterDriver::_genCmd(cmd, value);
    py::object client = zelvobleutil::client_of(self);
    py::object asyncio = attr<"asyncio">();
    py::object received = tk::get(self, "_write_received"_n);
    py::object replies = tk::get(self, "_replies"_n);
    py::object timeout = tk::get(tk::get(self, "baseDrv"_n), "_bleTimeout"_n);
    double seconds = zelvoutil::as_double(timeout);
    py::object epoch = tk::get(self, "_cmdEpoch"_n);
    // The master was disconnected meanwhile: the command ends.
    auto require_link = [&] {
        if (tk::get(self, "_cmdEpoch"_n).ptr() != epoch.ptr())
            tk::raise_pellisk<"MasterNotConnectedException">();
    };
    py::object keep;
    Sift sift{self, signature_of(cmd, value), zelvobleutil::owed_replies(self, keep)};
    py::object lock = tk::get(self, "_cmdLock"_n);
    co_await tk::call_method(lock, "acquire"_n);
    py::object reply;
    {
        zelvobleutil::Release release(lock);
        require_link();
        tk::call_method(received, "clear"_n);
        sift.before(replies);
        // A command that gets no reply of its own is owed by the master.
        auto unanswered = [&] {
            tk::set(self, "_hasConnErr"_n, Py_True);
            sift.owed.owe(sift.request, 1, tk::steady_seconds() + 2 * seconds);
        };
        double t0 = zelvoutil::now();
        try {
            // Made outside co_await: GCC cannot keep the argument array in the frame.
            py::object written =
                tk::call_method(asyncio, "wait_for"_n, write_gatt_char(client, frame), timeout);
            co_await written;
        } catch (py::error_already_set& e) {
            if (is_timeout(e, asyncio))
                unanswered();
            throw;
        }
        double t1 = zelvoutil::now();
        double end = tk::steady_seconds() + seconds;
        for (;;) {
            reply = sift.take(replies);
            if (reply)
                break;
            require_link();
            tk::call_method(received, "clear"_n);
            double left = end - tk::steady_seconds();
            try {
                if (left <= 0)
                    zelvoutil::raise_timeout();
                py::object waited = tk::call_method(
                    asyncio, "wait_for"_n, tk::call_method(received, "wait"_n), py::float_(left));
                co_await waited;
            } catch (py::error_already_set& e) {
                if (!is_timeout(e, asyncio) && !e.matches(PyExc_TimeoutError))
                    throw;
                reply = sift.take_held();
                if (!reply) {
                    unanswered();
                    throw;
                }
            }
            if (reply)
                break;
        }
        tk::set(self, "_hasConnErr"_n, Py_False);
        if (!stat.is_none() && tk::truthy(stat)) {
            double now = zelvoutil::now();
            zelvoutil::add_stat(stat, "receiveDuration"_n, py::float_(now - t1));
            zelvoutil::add_stat(stat, "sendReceiveDuration"_n, py::float_(now - t0));
        }
    }
    co_return reply;
}

tk::Coro _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object reply = co_await zelvobleutil::coroutine(self, "_writeCmdEx"_n, cmd, stat, value);
    co_return ZelvoMasterDriver::_processCmdRet(reply, cmd);
}

tk::Coro _readCmdStr(py::handle self, py::handle cmd, py::handle stat) {
    py::object data =
        co_await zelvobleutil::coroutine(self, "_writeCmd"_n, cmd, stat, zelvoutil::empty_bytes());
    co_return tk::steal(PyUnicode_FromEncodedObject(data.ptr(), "utf-8", "strict"));
}

py::object _rwHandler(py::handle self, py::handle, py::handle data) {
    zelvoutil::Bytes bytes(data);
    switch (zelvo::sort_notification(bytes.view())) {
        case zelvo::Notification::Empty: break;  // nothing to tell apart: dropped
        case zelvo::Notification::Event:
            // An event never answers a command; one that cannot be parsed is logged.
            try {
                py::object parser = tk::get(attr<"ZelvoMasterDriver">(), "_parseZelvoRawEvent"_n);
                tk::call_method(self, "_processEvent"_n, tk::integer<0>(), data,
                                tk::get(self, "address"_n), parser,
                                tk::get(self, "_processMasterEventsState"_n), Py_False);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                zelvoutil::log("debug"_n, "%s"_n, e.value());
            }
            break;
        case zelvo::Notification::Reply:
            tk::set(self, "_ret"_n, data);
            tk::call_method(tk::get(self, "_replies"_n), "append"_n, data);
            tk::call_method(tk::get(self, "_write_received"_n), "set"_n);
            break;
    }
    return py::none();
}

tk::Coro getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    py::object tag = co_await tag_of(zelvobleutil::client_of(self));
    py::object serial = co_await zelvobleutil::coroutine(
        self, "_writeCmd"_n, tk::integer<zelvo::kSerialNumber>(), stat, zelvoutil::empty_bytes());
    py::object texts[4];
    zelvo::Byte commands[4] = {zelvo::kProductName, zelvo::kVendorName, zelvo::kStackVersion,
                               zelvo::kFirmwareVersion};
    for (int i = 0; i < 4; ++i)
        texts[i] =
            co_await zelvobleutil::coroutine(self, "_readCmdStr"_n, py::int_(commands[i]), stat);
    py::dict info = zelvoutil::master_info(tk::get(self, "address"_n), serial, texts[0], texts[1],
                                           texts[3], texts[2], tag);
    tk::set(self, "_masterInfo"_n, info);
    co_return info;
}

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
