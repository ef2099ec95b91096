// ZelvoBleMasterDriver: the command channel over the command characteristic
// (one GATT write with response, the reply as a notification into a one-frame
// slot), its notification handler, and the master identity read over it.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

namespace velmora::vendor {

namespace zb {

py::object client_of(py::handle self) {
    py::object client = tk::get(self, "_client"_n);
    if (client.is_none())
        tk::raise(tk::pellisk<"MasterNotConnectedException">());
    return client;
}

py::object stream_skip(py::handle sampleTimeMs) {
    if (sampleTimeMs.is_none())
        return py::reinterpret_borrow<py::object>(tk::integer<0>());
    double ms = PyFloat_AsDouble(sampleTimeMs.ptr());
    if (ms == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return tk::steal(PyLong_FromLongLong(zv::zf::stream_skip(ms)));
}

}  // namespace zb

namespace {

namespace zf = zv::zf;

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
    return tk::call_method_kw<"response">(client, "write_gatt_char"_n, {zb::rw_uuid(), frame},
                                          {Py_True});
}

}  // namespace

namespace ZelvoBleMasterDriver {

tk::Coro _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object frame = ZelvoMasterDriver::_genCmd(cmd, value);
    py::object client = zb::client_of(self);
    py::object asyncio = attr<"asyncio">();
    py::object received = tk::get(self, "_write_received"_n);
    py::object timeout = tk::get(tk::get(self, "baseDrv"_n), "_bleTimeout"_n);
    py::object lock = tk::get(self, "_cmdLock"_n);
    co_await tk::call_method(lock, "acquire"_n);
    py::object reply;
    {
        zb::Release release(lock);
        tk::call_method(received, "clear"_n);
        double t0 = zv::now();
        // Made outside co_await: GCC cannot keep the argument array in the frame.
        py::object written = write_gatt_char(client, frame);
        co_await written;
        double t1 = zv::now();
        try {
            // A reply that came with the write needs no wait (and no task to wait in).
            if (!tk::truthy(tk::call_method(received, "is_set"_n)))
                co_await tk::call_method(asyncio, "wait_for"_n, tk::call_method(received, "wait"_n),
                                         timeout);
        } catch (py::error_already_set& e) {
            if (e.matches(tk::get(asyncio, "TimeoutError"_n)))
                tk::set(self, "_hasConnErr"_n, Py_True);
            throw;
        }
        tk::set(self, "_hasConnErr"_n, Py_False);
        if (!stat.is_none() && tk::truthy(stat)) {
            double now = zv::now();
            zv::add_stat(stat, "receiveDuration"_n, py::float_(now - t1));
            zv::add_stat(stat, "sendReceiveDuration"_n, py::float_(now - t0));
        }
        reply = tk::get(self, "_ret"_n);
    }
    ZelvoMasterDriver::_checkCmdRet(reply, cmd);
    co_return reply;
}

tk::Coro _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object reply = co_await zb::coroutine(self, "_writeCmdEx"_n, cmd, stat, value);
    co_return ZelvoMasterDriver::_processCmdRet(reply, cmd);
}

tk::Coro _readCmdStr(py::handle self, py::handle cmd, py::handle stat) {
    py::object data = co_await zb::coroutine(self, "_writeCmd"_n, cmd, stat, zv::empty_bytes());
    co_return tk::steal(PyUnicode_FromEncodedObject(data.ptr(), "utf-8", "strict"));
}

py::object _rwHandler(py::handle self, py::handle, py::handle data) {
    zv::Bytes bytes(data);
    switch (zf::sort_notification(bytes.view())) {
        case zf::Notification::Empty: break;  // nothing to tell apart: dropped
        case zf::Notification::Event:
            // An event never answers a command; one that cannot be parsed is logged.
            try {
                py::object parser = tk::get(attr<"ZelvoMasterDriver">(), "_parseZelvoRawEvent"_n);
                tk::call_method(self, "_processEvent"_n, tk::integer<0>(), data,
                                tk::get(self, "address"_n), parser,
                                tk::get(self, "_processMasterEventsState"_n), Py_False);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                zv::log("debug"_n, "%s"_n, e.value());
            }
            break;
        case zf::Notification::Reply:
            tk::set(self, "_ret"_n, data);
            tk::call_method(tk::get(self, "_write_received"_n), "set"_n);
            break;
    }
    return py::none();
}

tk::Coro getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, "_getStat"_n, tk::integer<-1>());
    py::object tag = co_await tag_of(zb::client_of(self));
    py::object serial = co_await zb::coroutine(
        self, "_writeCmd"_n, tk::integer<zf::kSerialNumber>(), stat, zv::empty_bytes());
    py::object texts[4];
    zf::Byte commands[4] = {zf::kProductName, zf::kVendorName, zf::kStackVersion,
                            zf::kFirmwareVersion};
    for (int i = 0; i < 4; ++i)
        texts[i] = co_await zb::coroutine(self, "_readCmdStr"_n, py::int_(commands[i]), stat);
    py::dict info = zv::master_info(tk::get(self, "address"_n), serial, texts[0], texts[1],
                                    texts[3], texts[2], tag);
    tk::set(self, "_masterInfo"_n, info);
    co_return info;
}

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
