// TmgMasterDriver: hardware process-data streaming: the master's limits, the
// start request with its fall-back to timed sampling, and the stream frames.
#include "vendor_drivers/tmg/codec/tmg_pd.h"
#include "vendor_drivers/tmg/tmg.h"
#include "vendor_drivers/tmg/tmg_util.h"

namespace velmora::vendor {

using namespace tmgutil;

namespace {

bool on_network(py::handle self) { return tk::is_instance(self, attr<"TmgIpMasterDriver">()); }

py::object times(py::handle dt, py::handle scale) {
    return tk::steal(PyNumber_Multiply(dt.ptr(), scale.ptr()));
}

[[noreturn]] void failed_reading(View frame) {
    driver_error("Failed reading stream data: " + tmg::hex(frame, " "));
}

// The next frame of the stream: queued by another exchange, else read from
// the master. A read needs the transport lock: the stop that finishes the
// stream holds it; otherwise it is taken without waiting, and a busy master
// gives none (the exchange that holds it queues the stream frames).
py::object next_frame(py::handle self, bool finish) {
    py::object queue = tk::call_method(self, "getStreamBuffer"_n);
    if (!queue.is_none() && !tk::truthy(tk::call_method(queue, "empty"_n)))
        return tk::call_method(queue, "get_nowait"_n);
    py::object stat = stat_of(self, tk::get(self, "_pdPort"_n));
    if (finish)
        return tk::call_method_kw<"readStream">(self, "_recvTMG"_n, {stat}, {py::handle(Py_True)});
    py::object lock = tk::get(self, "_threadLock"_n);
    if (!tk::truthy(tk::call_method(lock, "acquire"_n, py::handle(Py_False))))
        return py::none();
    py::object frame;
    try {
        frame = tk::call_method_kw<"readStream">(self, "_recvTMG"_n, {stat}, {py::handle(Py_True)});
    } catch (tk::forced_unwind&) {
        throw;
    } catch (...) {
        tk::release(lock);
        throw;
    }
    tk::release(lock);
    return frame;
}

}  // namespace

namespace TmgMasterDriver {

py::object getStreamingSpec(py::handle self) {
    bool windows = tk::compare(tk::call_method(attr<"platform">(), "system"_n), "Windows"_n, Py_EQ);
    if (on_network(self))
        return py::make_tuple(5, 10, 255, py::float_(windows ? 50.0 : 10.0));
    return py::make_tuple(10, 1, 255, py::float_(windows ? 50.0 : 0.5));
}

py::object streamProcessDataStartCmd(py::handle self, py::handle port, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    own_port(self, port);
    py::object spec = tk::call_method(self, "getStreamingSpec"_n);
    py::object minDt = tk::item(spec, 0), scale = tk::item(spec, 1), maxDt = tk::item(spec, 2),
               minTimed = tk::item(spec, 3);
    py::object setup = tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, scale, minDt,
                                       maxDt, minTimed, timedSampling);
    py::object dt = tk::item(setup, 0), applied = tk::item(setup, 1);
    tk::call_method(self, "clearStreamBuffer"_n);
    tk::set(self, "_pdStreamEnd"_n, Py_False);
    if (tk::truthy(tk::item(setup, 2)))
        return py::make_tuple(-1, times(dt, applied));

    Bytes request = tmg::stream_start(request_byte(port, "port"), request_byte(dt, "dt"));
    Exchange x;
    x.retPort = true;
    // The caller holds the master's lock: on USB the lock of its exchanges; a
    // VAV-OD master's exchanges take the socket lock of its base driver.
    x.noLock = on_network(self) ? Py_False : Py_True;
    Reply r = process(self, request, stat_of(self, port), x);
    Buffer payload(r.data);
    const View p = payload.view();
    if (p.empty())
        refused_reply(self, "Invalid data length"_n);
    if (timedSampling.is_none() && p[0] != 0) {
        setup = tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, scale, minDt, maxDt,
                                minTimed, py::handle(Py_True));
        log("info"_n, "%s: PD streaming failed, switch to timed sampling"_n, {address(self)});
        return py::make_tuple(-1, times(tk::item(setup, 0), tk::item(setup, 1)));
    }
    if (p.size() >= 2)
        dt = py::int_(p[1]);
    return py::make_tuple(py::int_(p[0]), times(dt, applied));
}

py::object parseStreamProcessDataCmd(py::handle self, py::handle data, py::handle finish) {
    const bool finishArg = tk::truthy(finish);
    py::object frame = tk::borrow(data);
    if (frame.is_none() || !tk::truthy(frame)) {
        frame = next_frame(self, finishArg);
        if (frame.is_none())
            return py::none();
    }
    bool finishing = finishArg;
    if (!finishing) {
        py::object timer = tk::get(self, "_pdTimer"_n);
        finishing = !timer.is_none() && tk::truthy(tk::get(timer, "cancelled"_n));
    }
    const bool network = on_network(self);
    Buffer buf(frame);
    const View f = buf.view();
    if (!f.empty() && finishing && f.size() > 3 && f[2] == tmg::kMarker &&
        f[3] != tmg::code::kStream) {
        py::handle code = network ? tk::integer<tmg::code::kStreamStart>()
                                  : tk::integer<tmg::code::kStreamStop>();
        tk::call_method_kw<"retPort">(self, "_processTMGmsg"_n, {frame, code},
                                      {py::handle(Py_True)});
        tk::set(self, "_pdStreamEnd"_n, Py_True);
        return py::none();
    }
    py::object reply = tk::call_method_kw<"retPort">(self, "_processTMGmsg"_n,
                                                     {frame, tk::integer<tmg::code::kStream>()},
                                                     {py::handle(Py_True)});
    py::object payload = tk::item(reply, 0), port = tk::item(reply, 2);
    if (payload.is_none() || port.is_none())
        failed_reading(f);
    if (!network) {
        Buffer pb(payload);
        std::optional<View> sample = tmg::usb_sample(pb.view());
        if (!sample)
            failed_reading(f);
        payload = bytes(*sample);
    }
    return tk::call_method(self, "_processPdIn"_n, payload, port, tk::integer<tmg::code::kPdIn>());
}

}  // namespace TmgMasterDriver

}  // namespace velmora::vendor
