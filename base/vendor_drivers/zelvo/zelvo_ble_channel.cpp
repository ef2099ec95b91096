// ZelvoBleMasterDriver: the command channel over the command characteristic
// (one GATT write with response, the reply as a notification), its
// notification handler, and the master identity read over it.
//
// Reply notifications queue up in the order they come (the last one also in
// _ret). Which of them answers a command is the master's reply book
// (vendor_drivers/replies.h) with the family's `answers`: what waits before
// the command is written is older; after it, the command's reply is taken,
// a reply that may be the late one of a command given up is held until a
// second one shows it late or its wait ends (at the command's one deadline
// at most), and replies of other commands are dropped meanwhile. The GATT
// write itself is bounded by the same time-out. Within the master's teardown
// (its disconnect, on the loop thread), a master that answered none of its
// last commands is sent nothing more (tk::found_silent).
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

#include "toolkit/blocking.h"

#include <algorithm>
#include <optional>

namespace velmora::vendor {

namespace zelvobleutil {

py::object client_of(py::handle self) {
    py::object client = tk::get(self, "_client"_n);
    if (client.is_none())
        tk::raise_pellisk<"MasterNotConnectedException">();
    return client;
}

replies::Record& replies_of(py::handle self, py::object& keep, py::handle client) {
    return replies::record(self, zelvoutil::zelvo::answers, keep, client);
}

py::object stream_skip(py::handle sampleTimeMs) {
    if (sampleTimeMs.is_none())
        return py::reinterpret_borrow<py::object>(tk::integer<0>());
    double ms = PyFloat_AsDouble(sampleTimeMs.ptr());
    if (ms == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return tk::steal(PyLong_FromLongLong(zelvoutil::zelvo::stream_skip(ms)));
}

namespace {

// The body of run_off_loop's own thread: call() into a concurrent future.
py::handle off_loop_body() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> body;
    return body
        .call_once_and_store_result([] {
            return tk::function(
                "velmora.base._Korrin", "run_off_loop.<locals>.run", "run", {"future", "call"},
                nullptr, [](py::handle future, py::handle call) {
                    py::object result;
                    std::optional<py::error_already_set> failure;
                    try {
                        result = tk::call(call);
                    } catch (py::error_already_set& e) {
                        failure = std::move(e);
                    }
                    if (failure)
                        tk::call_method(future, "set_exception"_n, failure->value());
                    else
                        tk::call_method(future, "set_result"_n, result);
                });
        })
        .get_stored();
}

}  // namespace

py::object run_off_loop(py::handle call) {
    py::object loop = tk::call(tk::sysattr("asyncio"_n, "get_running_loop"_n));
    try {
        return tk::call_method(loop, "run_in_executor"_n, Py_None, call);
    } catch (py::error_already_set& e) {
        // "cannot schedule new futures after interpreter shutdown"
        if (!e.matches(PyExc_RuntimeError))
            throw;
    }
    py::object future = tk::call(tk::sysattr("concurrent.futures"_n, "Future"_n));
    py::object thread = tk::call_kw<"target", "args", "daemon">(
        tk::sysattr("threading"_n, "Thread"_n), {},
        {off_loop_body(), py::make_tuple(future, tk::borrow(call)), py::handle(Py_True)});
    tk::call_method(thread, "start"_n);
    return tk::call_kw<"loop">(tk::sysattr("asyncio"_n, "wrap_future"_n), {future}, {loop});
}

}  // namespace zelvobleutil

namespace {

namespace zelvo = zelvoutil::zelvo;

// Handle 21 of the client's GATT table, which holds the application tag
// where the master has it; a null object where it has not.
py::object tag_characteristic(py::handle client) {
    py::object table = tk::get(tk::get(client, "services"_n), "characteristics"_n);
    return tk::optional_item(table, tk::integer<21>());
}

py::object write_gatt_char(py::handle client, py::handle frame) {
    return tk::call_method_kw<"response">(client, "write_gatt_char"_n,
                                          {zelvobleutil::rw_uuid(), frame}, {Py_True});
}

// The reply a command takes from the queued notifications.
struct Sift {
    py::handle self;
    zelvo::View request;  // the command's frame
    replies::Book& book;
    py::object logger = tk::api_logger();
    bool heard = false;  // a reply of the master came, of whatever command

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
        while (tk::length(replies)) {
            py::object reply = tk::call_method(replies, "popleft"_n);
            heard = true;
            zelvoutil::Bytes bytes(reply);
            zelvo::View view = bytes.view();
            replies::Judgement j = book.judge(view, tk::steady_seconds());
            if (j.late)
                dropped(zelvo::View(j.late->data(), j.late->size()));
            switch (j.verdict) {
                case replies::Verdict::Take: return reply;
                case replies::Verdict::Hold: break;
                case replies::Verdict::Late: dropped(view); break;
                case replies::Verdict::Stray: debug(zelvo::unanswered_text(view, request)); break;
            }
        }
        return py::object();
    }

    // The end of a hold, no second reply having come: the held reply is the answer.
    py::object take_held() {
        replies::Bytes held = book.take_held(tk::steady_seconds());
        return zelvoutil::to_bytes(zelvo::View(held.data(), held.size()));
    }

    // What came before the command was sent cannot answer it.
    void before(py::handle replies) {
        while (tk::length(replies)) {
            py::object reply = tk::call_method(replies, "popleft"_n);
            zelvoutil::Bytes bytes(reply);
            book.older(bytes.view(), tk::steady_seconds());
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
    // A master its teardown found silent is sent nothing more.
    if (tk::found_silent(self))
        tk::refuse_silent(self, {},
                          tk::concat({"zelvo-BLE "_n, tk::str_of(tk::get(self, "address"_n)), " "_n,
                                      tk::str_of(tk::call_method(frame, "hex"_n))}));
    py::object client = zelvobleutil::client_of(self);
    py::object asyncio = attr<"asyncio">();
    py::object received = tk::get(self, "_write_received"_n);
    py::object replies = tk::get(self, "_replyQueue"_n);
    double seconds = zelvoutil::as_double(korrin::ble::link_timeout(self));
    py::object epoch = tk::get(self, "_cmdEpoch"_n);
    // The master was disconnected meanwhile: the command ends.
    auto require_link = [&] {
        if (tk::get(self, "_cmdEpoch"_n).ptr() != epoch.ptr())
            tk::raise_pellisk<"MasterNotConnectedException">();
    };
    py::object keep;
    zelvoutil::Bytes request(frame);
    Sift sift{self, request.view(), zelvobleutil::replies_of(self, keep, client).book};
    replies::Book& book = sift.book;
    py::object lock = tk::get(self, "_cmdLock"_n);
    co_await tk::call_method(lock, "acquire"_n);
    py::object reply;
    {
        zelvobleutil::Release release(lock);
        require_link();
        tk::call_method(received, "clear"_n);
        sift.before(replies);
        book.sent(request.view(), tk::steady_seconds(), seconds);
        double t0 = zelvoutil::now(), t1 = t0;
        try {
            // Made outside co_await: GCC cannot keep the argument array in the frame.
            py::object written = korrin::ble::on_link(self, write_gatt_char(client, frame));
            co_await written;
            t1 = zelvoutil::now();
            double end = tk::steady_seconds() + seconds;
            while (!(reply = sift.take(replies))) {
                require_link();
                tk::call_method(received, "clear"_n);
                // A held reply waits no longer than its hold.
                double until = book.holding() ? std::min(end, book.hold_until()) : end;
                double left = until - tk::steady_seconds();
                try {
                    if (left <= 0)
                        zelvoutil::raise_timeout();
                    py::object waited =
                        tk::call_method(asyncio, "wait_for"_n, tk::call_method(received, "wait"_n),
                                        py::float_(left));
                    co_await waited;
                } catch (py::error_already_set& e) {
                    if (!is_timeout(e, asyncio) && !e.matches(PyExc_TimeoutError))
                        throw;
                    if (!book.holding())
                        throw;
                    reply = sift.take_held();
                }
                if (reply)
                    break;
            }
        } catch (py::error_already_set& e) {
            // A command that gets no reply of its own is owed one by the master.
            book.give_up(tk::steady_seconds());
            if (is_timeout(e, asyncio) || e.matches(PyExc_TimeoutError)) {
                tk::set(self, "_hasConnErr"_n, Py_True);
                // No answer at all (the write's response included). The loop
                // thread runs other masters' commands between the awaits of
                // this master's teardown: only that teardown notes it.
                if (!sift.heard && tk::tearing_down(self))
                    tk::note_silent(self, {}, e.value());
            }
            throw;
        }
        book.answered();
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
            tk::call_method(tk::get(self, "_replyQueue"_n), "append"_n, data);
            tk::call_method(tk::get(self, "_write_received"_n), "set"_n);
            break;
    }
    return py::none();
}

tk::Coro getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    // The application tag: the text of handle 21, or the peer name the client reports.
    py::object client = zelvobleutil::client_of(self);
    py::object tag;
    if (py::object characteristic = tag_characteristic(client)) {
        py::object read =
            korrin::ble::on_link(self, tk::call_method(client, "read_gatt_char"_n, characteristic));
        py::object value = co_await read;
        tag = tk::steal(PyUnicode_FromEncodedObject(value.ptr(), "utf-8", "strict"));
    } else {
        tag = tk::str_of(tk::get(client, "name"_n));
    }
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
