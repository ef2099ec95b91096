// ZelvoBleMasterDriver: the command channel over the command characteristic
// (one GATT write with response, the reply as a notification into a one-frame
// slot), its notification handler, and the master identity read over it.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

namespace velmora::vendor {

namespace zb {

py::object client_of(py::handle self) {
    py::object client = tk::get(self, tk::name<"_client">());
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
    py::object services = tk::get(client, tk::name<"services">());
    py::object table = tk::get(services, tk::name<"characteristics">());
    py::object characteristic = tk::optional_item(table, tk::integer<21>());
    if (!characteristic)
        co_return tk::str_of(tk::get(client, tk::name<"name">()));
    py::object value =
        co_await tk::call_method(client, tk::name<"read_gatt_char">(), characteristic);
    co_return tk::steal(PyUnicode_FromEncodedObject(value.ptr(), "utf-8", "strict"));
}

py::object tag_of(py::handle client) {
    static py::handle fn = tk::function("velmora.base._Korrin", "ZelvoBleMasterDriver._appTag",
                                        "_appTag", {"client"}, nullptr,
                                        tk::Fn<&application_tag>{})
                               .release();
    return tk::call(fn, client);
}

}  // namespace

namespace ZelvoBleMasterDriver {

tk::Coro _writeCmdEx(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object frame = ZelvoMasterDriver::_genCmd(cmd, value);
    py::object client = zb::client_of(self);
    py::object asyncio = attr<"asyncio">();
    py::object received = tk::get(self, tk::name<"_write_received">());
    py::object timeout = tk::get(tk::get(self, tk::name<"baseDrv">()), tk::name<"_bleTimeout">());
    py::object lock = tk::get(self, tk::name<"_cmdLock">());
    co_await tk::call_method(lock, tk::name<"acquire">());
    py::object reply;
    {
        zb::Release release(lock);
        tk::call_method(received, tk::name<"clear">());
        double t0 = zv::now();
        py::dict kw;
        tk::set_item(kw, tk::name<"response">(), Py_True);
        py::object write = tk::get(client, tk::name<"write_gatt_char">());
        co_await tk::steal(PyObject_Call(write.ptr(), py::make_tuple(zb::rw_uuid(), frame).ptr(),
                                         kw.ptr()));
        double t1 = zv::now();
        try {
            // A reply that came with the write needs no wait (and no task to wait in).
            if (!tk::truthy(tk::call_method(received, tk::name<"is_set">())))
                co_await tk::call_method(asyncio, tk::name<"wait_for">(),
                                         tk::call_method(received, tk::name<"wait">()), timeout);
        } catch (py::error_already_set& e) {
            if (e.matches(tk::get(asyncio, tk::name<"TimeoutError">())))
                tk::set(self, tk::name<"_hasConnErr">(), Py_True);
            throw;
        }
        tk::set(self, tk::name<"_hasConnErr">(), Py_False);
        if (!stat.is_none() && tk::truthy(stat)) {
            double now = zv::now();
            zv::add_stat(stat, tk::name<"receiveDuration">(), py::float_(now - t1));
            zv::add_stat(stat, tk::name<"sendReceiveDuration">(), py::float_(now - t0));
        }
        reply = tk::get(self, tk::name<"_ret">());
    }
    ZelvoMasterDriver::_checkCmdRet(reply, cmd);
    co_return reply;
}

tk::Coro _writeCmd(py::handle self, py::handle cmd, py::handle stat, py::handle value) {
    py::object reply = co_await zb::coroutine(self, tk::name<"_writeCmdEx">(), cmd, stat, value);
    co_return ZelvoMasterDriver::_processCmdRet(reply, cmd);
}

tk::Coro _readCmdStr(py::handle self, py::handle cmd, py::handle stat) {
    py::object data =
        co_await zb::coroutine(self, tk::name<"_writeCmd">(), cmd, stat, zv::empty_bytes());
    co_return tk::steal(PyUnicode_FromEncodedObject(data.ptr(), "utf-8", "strict"));
}

py::object _rwHandler(py::handle self, py::handle, py::handle data) {
    zv::Bytes bytes(data);
    switch (zf::sort_notification(bytes.view())) {
        case zf::Notification::Empty: break;  // nothing to tell apart: dropped
        case zf::Notification::Event:
            // An event never answers a command; one that cannot be parsed is logged.
            try {
                py::object parser =
                    tk::get(attr<"ZelvoMasterDriver">(), tk::name<"_parseZelvoRawEvent">());
                tk::call_method(self, tk::name<"_processEvent">(), tk::integer<0>(), data,
                                tk::get(self, tk::name<"address">()), parser,
                                tk::get(self, tk::name<"_processMasterEventsState">()), Py_False);
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_Exception))
                    throw;
                zv::log(tk::name<"debug">(), tk::name<"%s">(), e.value());
            }
            break;
        case zf::Notification::Reply:
            tk::set(self, tk::name<"_ret">(), data);
            tk::call_method(tk::get(self, tk::name<"_write_received">()), tk::name<"set">());
            break;
    }
    return py::none();
}

tk::Coro getMasterInfo(py::handle self) {
    py::object stat = tk::call_method(self, tk::name<"_getStat">(), tk::integer<-1>());
    py::object tag = co_await tag_of(zb::client_of(self));
    py::object serial = co_await zb::coroutine(self, tk::name<"_writeCmd">(),
                                               tk::integer<zf::kSerialNumber>(), stat,
                                               zv::empty_bytes());
    py::object texts[4];
    zf::Byte commands[4] = {zf::kProductName, zf::kVendorName, zf::kStackVersion,
                            zf::kFirmwareVersion};
    for (int i = 0; i < 4; ++i)
        texts[i] = co_await zb::coroutine(self, tk::name<"_readCmdStr">(),
                                          py::int_(commands[i]), stat);
    py::dict info = zv::master_info(tk::get(self, tk::name<"address">()), serial, texts[0],
                                    texts[1], texts[3], texts[2], tag);
    tk::set(self, tk::name<"_masterInfo">(), info);
    co_return info;
}

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
