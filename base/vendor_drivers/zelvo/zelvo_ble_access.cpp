// ZelvoBleMasterDriver: parameter access (direct parameter page and ISDU)
// and process data over the command channel, process data in from its own
// characteristic, and hardware streaming by notification.
#include "vendor_drivers/zelvo/zelvo_ble_util.h"

namespace velmora::vendor {

namespace {

namespace zelvo = zelvoutil::zelvo;

}  // namespace

namespace ZelvoBleMasterDriver {

tk::Coro read(py::handle self, py::handle port, py::handle index, py::handle subIdx,
              py::handle stat, py::handle iodd, py::handle) {
    zelvoutil::check_port(self, port);
    py::object view = zelvoutil::stat_or_port(self, stat, port);
    if (!tk::compare(index, tk::integer<0>(), Py_EQ)) {
        py::bytes payload = zelvoutil::isdu_read_payload(index, subIdx);
        py::object reply = co_await zelvobleutil::coroutine(
            self, "_writeCmdEx"_n, tk::integer<zelvo::kIsdu>(), view, payload);
        co_return ZelvoMasterDriver::_processIsduRet(reply, index, subIdx, iodd);
    }
    // The page byte by byte as the master gives it; one duration for the whole page.
    zelvo::PageRead page(zelvoutil::field(subIdx, 0x100, zelvo::kSubindexRange));
    double start = zelvoutil::now();
    while (!page.done()) {
        std::int64_t address = page.next_address();
        py::object data =
            co_await zelvobleutil::coroutine(self, "_writeCmd"_n, tk::integer<zelvo::kPageRead>(),
                                             Py_None, zelvoutil::page_payload(address));
        zelvoutil::Bytes got(data);
        if (!page.add(got.view()))
            zelvoutil::raise_invalid_data(zelvo::empty_page_reply_text(address));
    }
    zelvoutil::add_stat(view, "sendReceiveDuration"_n, py::float_(zelvoutil::now() - start));
    co_return zelvoutil::to_bytes(page.result());
}

tk::Coro write(py::handle self, py::handle port, py::handle index, py::handle subIdx,
               py::handle data, py::handle stat, py::handle iodd) {
    zelvoutil::check_port(self, port);
    py::object view = zelvoutil::stat_or_port(self, stat, port);
    py::bytes payload = zelvoutil::isdu_write_payload(index, subIdx, data);
    py::object reply = co_await zelvobleutil::coroutine(self, "_writeCmdEx"_n,
                                                        tk::integer<zelvo::kIsdu>(), view, payload);
    co_return zelvoutil::written(ZelvoMasterDriver::_processIsduRet(reply, index, subIdx, iodd));
}

tk::Coro readPage1(py::handle self, py::handle port, py::handle iodd, py::handle noneIfException,
                   py::handle noLock) {
    zelvoutil::check_port(self, port);  // a port the master lacks is no missing device
    py::object stat = tk::call_method(self, "_getStat"_n, port);
    py::object page;
    std::optional<py::error_already_set> failure;
    try {
        page = co_await zelvobleutil::coroutine(self, "read"_n, port, tk::integer<0>(),
                                                tk::integer<0>(), stat, iodd, noLock);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;  // a cancellation passes
        failure = std::move(e);
    }
    if (failure && !tk::truthy(noneIfException)) {
        py::object exc =
            tk::call(tk::pellisk<"DriverException">(),
                     tk::concat({"Device not found: "_n, tk::str_of(failure->value())}));
        PyException_SetContext(exc.ptr(), failure->value().inc_ref().ptr());
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
        throw py::error_already_set();
    }
    if (failure || !tk::truthy(page)) {
        py::handle none = Py_None;
        co_return py::make_tuple(none, none, none, none);
    }
    co_return tk::call_method(attr<"Korrin">(), "parseDirectParameterPage"_n, page);
}

tk::Coro readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle) {
    zelvoutil::check_ports(self, ports);
    py::object client = zelvobleutil::client_of(self);
    double start = zelvoutil::now();
    py::object read = korrin::ble::on_link(
        self, tk::call_method(client, "read_gatt_char"_n, zelvobleutil::pd_uuid()));
    py::object value = co_await read;
    if (!stat.is_none())
        zelvoutil::add_stat(stat, "sendReceiveDuration"_n, py::float_(zelvoutil::now() - start));
    co_return tk::steal(PyBytes_FromObject(value.ptr()));
}

tk::Coro writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    zelvoutil::check_ports(self, ports);
    py::bytes payload = zelvoutil::pd_out_payload(pdOut);
    py::object data = co_await zelvobleutil::coroutine(self, "_writeCmd"_n,
                                                       tk::integer<zelvo::kPdOut>(), stat, payload);
    co_return zelvoutil::written(data);
}

tk::Coro transferProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    zelvoutil::check_ports(self, ports);
    py::object image = co_await zelvobleutil::coroutine(self, "readProcessData"_n, ports, stat);
    co_await zelvobleutil::coroutine(self, "writeProcessData"_n, ports, pdOut, stat);
    co_return image;
}

tk::Coro setWriteProcessDataValid(py::handle self, py::handle port, py::handle pdValid) {
    zelvoutil::check_port(self, port);
    py::object stat = tk::call_method(self, "_getStat"_n, port);
    py::object data =
        co_await zelvobleutil::coroutine(self, "_writeCmd"_n, tk::integer<zelvo::kPdOutValid>(),
                                         stat, zelvoutil::pd_valid_payload(pdValid));
    co_return zelvoutil::written(data);
}

tk::Coro streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                   py::handle timedSampling) {
    zelvoutil::check_port(self, port);
    zelvoutil::StreamSetup setup = zelvoutil::stream_setup(self, sampleTimeMs, timedSampling);
    py::object sampleTime = setup.sampleTime;
    if (setup.software)
        co_return py::make_tuple(tk::integer<-1>(), sampleTime);
    py::object client = zelvobleutil::client_of(self);
    tk::call_method(self, "clearStreamBuffer"_n);
    tk::set(self, "_streamDiscard"_n, tk::integer<0>());
    tk::set(self, "_pdSampleTimeMs"_n, sampleTime);
    py::object started = korrin::ble::on_link(
        self, tk::call_method(client, "start_notify"_n, zelvobleutil::pd_uuid(),
                              tk::get(self, "_pdHandler"_n)));
    co_await started;
    tk::set(self, "_pdHardware"_n, Py_True);
    tk::set(self, "_pdClient"_n, client);
    co_return py::make_tuple(tk::integer<0>(), sampleTime);
}

tk::Coro streamProcessDataStopCmd(py::handle self) {
    tk::set(self, "_pdHardware"_n, Py_False);
    py::object client = tk::get(self, "_pdClient"_n);
    if (!client.is_none()) {
        tk::set(self, "_pdClient"_n, Py_None);
        py::object stopped = korrin::ble::on_link(
            self, tk::call_method(client, "stop_notify"_n, zelvobleutil::pd_uuid()));
        co_await stopped;
    }
    co_return py::none();
}

// The family has no event polling to pause while streaming.
py::object disableEventChecking(py::handle) { return py::none(); }
py::object enableEventChecking(py::handle) { return py::none(); }

py::object _hasData(py::handle self) {
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (queue.is_none() || tk::truthy(tk::call_method(queue, "empty"_n)))
        return py::make_tuple(tk::integer<0>(), zelvoutil::empty_bytes());
    py::object data = tk::call_method(queue, "get_nowait"_n);
    return py::make_tuple(py::int_(tk::length(data)), data);
}

py::object _pdHandler(py::handle self, py::handle, py::handle data) {
    py::object left = tk::get(self, "_streamDiscard"_n);
    if (tk::compare(left, tk::integer<0>(), Py_GT)) {
        tk::set(self, "_streamDiscard"_n,
                tk::steal(PyNumber_Subtract(left.ptr(), tk::integer<1>().ptr())));
        return py::none();
    }
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (queue.is_none())
        return py::none();  // no stream was ever started: nothing takes samples
    tk::call_method(queue, "put"_n, tk::steal(PyBytes_FromObject(data.ptr())));
    tk::set(self, "_streamDiscard"_n,
            zelvobleutil::stream_skip(tk::get(self, "_pdSampleTimeMs"_n)));
    return py::none();
}

}  // namespace ZelvoBleMasterDriver

}  // namespace velmora::vendor
