// Stream timer and stop (IoddMasterDriver): the timer's run, the stop at
// once, after a count or after a duration, and the clean-up steps.
#include "driver_base/streaming/stream_util.h"

namespace velmora::korrin {

namespace {

double as_double(py::handle value) {
    double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return d;
}

double monotonic() { return as_double(mod("time", "monotonic")()); }

void release(py::handle lock) { tk::call_method(lock, tk::name<"release">()); }

// A failed run: counted, logged at debug level, always a warning with the traceback.
void run_failed(py::handle self, py::handle logger, py::error_already_set& e) {
    set(self, tk::name<"_pdErrors">(),
        tk::steal(PyNumber_Add(get(self, tk::name<"_pdErrors">()).ptr(), tk::integer<1>().ptr())));
    tk::Handling handling(e);
    const py::object& exc = handling.exception();
    if (logger) {
        py::object level = tk::optional_attr(logger, tk::name<"_logLevel">());
        if (level && tk::compare(level, py::int_(9), Py_GE))
            tk::call_method(logger, tk::name<"error">(), tk::name<"PD stream callback error: %s%s">(), exc,
                 tk::pellisk<"format_exception">()(exc));
    }
    py::object text = tk::call_method(attr("traceback"), tk::name<"format_exc">());
    tk::call_method(attr("warnings"), tk::name<"warn">(), text);
}

[[noreturn]] void stalled(Py_ssize_t rows, py::handle count) {
    tk::raise_pellisk<"HalvexException">(tk::concat(
        {tk::name<"Process data stream stopped delivering samples (">(),
         tk::str_of(py::int_(rows)), tk::name<" of ">(), tk::str_of(count),
         tk::name<" received)">()}));
}

// Waits until the table holds count rows. Ends early, without an error,
// when the stream is stopped meanwhile by someone else.
void wait_for_rows(py::handle self, py::handle timer, py::handle table, py::handle count) {
    double sample = as_double(get(self, tk::name<"_pdSampleTimeMs">()));
    double interval = as_double(get(timer, tk::name<"interval">()));
    stream::WaitTiming timing = stream::wait_timing(sample, interval);
    py::object poll = py::float_(timing.poll);
    auto running = [&] { return get(self, tk::name<"_pdTimer">()).ptr() == timer.ptr(); };
    auto sleep = [&] { tk::call_method(master::base_class(), tk::name<"sleep">(), poll); };

    double start = monotonic();
    Py_ssize_t rows = tk::length(table);
    while (rows == 0) {
        if (!running())
            return;
        sleep();
        rows = tk::length(table);
        if (monotonic() - start >= timing.limit)
            break;
    }
    if (rows == 0) {
        if (!running())
            return;
        tk::raise_pellisk<"HalvexException">(tk::name<"No stream data found">());
    }

    // Bounded: a stream whose samples stop coming (its timer thread ended, or
    // every run fails) ends with an error instead of a wait without end.
    Py_ssize_t seen = rows;
    double since = monotonic();
    while (tk::compare(py::int_(rows), count, Py_LT)) {
        if (!running())
            return;
        if (!tk::truthy(tk::call_method(timer, tk::name<"is_alive">())))
            stalled(rows, count);
        sleep();
        rows = tk::length(table);
        double now = monotonic();
        if (rows != seen) {
            seen = rows;
            since = now;
        } else if (now - since >= timing.limit) {
            stalled(rows, count);
        }
    }
}

// count × sample time / 1000, exact where the numbers allow.
py::object count_seconds(py::handle count, py::handle sample) {
    auto c = streaming::number(count);
    auto s = streaming::number(sample);
    if (c && s)
        if (auto secs = stream::count_seconds(c->value, s->value))
            return py::float_(*secs);
    py::object product = tk::steal(PyNumber_Multiply(count.ptr(), sample.ptr()));
    return tk::steal(PyNumber_TrueDivide(product.ptr(), py::int_(1000).ptr()));
}

// max(1, ⌊secs × 1000 / sample⌋), exact where the numbers allow.
py::object duration_count(py::handle secs, py::handle sample) {
    auto d = streaming::number(secs);
    if (!d)
        tk::raise_builtin(PyExc_ValueError, "maxDurationSecs should be a finite number");
    auto s = streaming::number(sample);
    if (s)
        if (auto n = stream::duration_count(d->value, s->value))
            return py::int_(*n);
    py::object ms = tk::steal(PyNumber_Multiply(secs.ptr(), py::int_(1000).ptr()));
    py::object n = tk::steal(PyNumber_FloorDivide(ms.ptr(), sample.ptr()));
    return tk::compare(n, tk::integer<1>(), Py_LT) ? py::object(py::int_(1)) : n;
}

}  // namespace

namespace streaming {

void stop_sequence(py::handle self) {
    Steps steps;
    steps.run([&] { tk::call_method(self, tk::name<"_stopPdStreamTimer">()); });
    steps.run([&] { tk::call_method(self, tk::name<"_pdStreamStopped">()); });
    steps.run([&] { tk::call_method(get(self, tk::name<"_plotQueues">()), tk::name<"clear">()); });
    steps.run([&] { tk::call_method(self, tk::name<"enableEventChecking">()); });
    steps.rethrow();
}

}  // namespace streaming

namespace IoddMasterDriver {

py::object _pdStreamTimerCallback(py::handle self) {
    py::object logger = api_logger();
    py::object lock;
    bool locked = false;
    py::object handled;
    try {
        py::object timer = get(self, tk::name<"_pdTimer">());
        double wait = stream::lock_wait(as_double(get(timer, tk::name<"interval">())));
        lock = get(self, tk::name<"_commThreadLock">());
        locked = tk::truthy(tk::call_method(lock, tk::name<"acquire">(), Py_True, py::float_(wait)));
        if (!locked) {
            streaming::log(logger, tk::name<"warning">(),
                           tk::name<"PD stream (%s): Failed to get lock">(),
                           get(self, tk::name<"address">()));
            return py::none();
        }
        // Stopped while this run waited for the wire: nothing more to read.
        if (get(self, tk::name<"_pdTimer">()).is_none()) {
            locked = false;
            release(lock);
            return py::none();
        }
        handled = tk::call_method(self, tk::name<"readStreamProcessData">());
    } catch (py::error_already_set& e) {
        if (locked)
            release(lock);
        if (!e.matches(PyExc_Exception))
            throw;
        run_failed(self, logger, e);
        return py::none();
    }
    release(lock);
    if (logger && streaming::logs_at(logger, 10)) {
        py::object suffix = tk::compare(handled, tk::integer<0>(), Py_GT)
                                ? py::object(tk::concat({tk::name<" (">(), tk::str_of(handled),
                                                             tk::name<" processed)">()}))
                                : py::reinterpret_borrow<py::object>(tk::name<"">());
        streaming::log(logger, tk::name<"debugPeriodic">(),
                       tk::name<"PD stream callback triggered: %s%s">(),
                       get(self, tk::name<"address">()), suffix);
    }
    return py::none();
}

py::object _streamProcessDataStopTime(py::handle self, py::handle, py::handle maxNumber,
                                      py::handle maxDurationSecs) {
    if (get(self, tk::name<"_pdTimer">()).is_none())
        tk::raise_pellisk<"HalvexException">(
            tk::name<"Process data streaming not started. Please start first.">());
    py::object sample = get(self, tk::name<"_pdSampleTimeMs">());
    py::handle zero = tk::integer<0>();
    py::object count = py::reinterpret_borrow<py::object>(zero);
    if (tk::compare(maxDurationSecs, zero, Py_GT))
        count = duration_count(maxDurationSecs, sample);
    if (tk::compare(maxNumber, zero, Py_GT)) {
        if (!streaming::number(maxNumber))
            tk::raise_builtin(PyExc_ValueError, "maxNumber should be a finite number");
        if (!tk::compare(count, zero, Py_GT) || tk::compare(maxNumber, count, Py_LT))
            count = py::reinterpret_borrow<py::object>(maxNumber);
    }
    Py_ssize_t rows = tk::length(get(self, tk::name<"_pdTable">()));
    if (!tk::compare(count, zero, Py_GT) || tk::compare(py::int_(rows), count, Py_GE))
        return py::make_tuple(0, 0);
    return py::make_tuple(count, count_seconds(count, sample));
}

py::object streamProcessDataEstimatedTime(py::handle self, py::handle port, py::handle maxNumber,
                                          py::handle maxDurationSecs) {
    py::object pair = tk::call_method(self, tk::name<"_streamProcessDataStopTime">(), port, maxNumber,
                           maxDurationSecs);
    return tk::steal(PySequence_GetItem(pair.ptr(), 1));
}

py::object streamProcessDataStop(py::handle self, py::handle port, py::handle maxNumber,
                                 py::handle maxDurationSecs) {
    py::object pair = tk::call_method(self, tk::name<"_streamProcessDataStopTime">(), port, maxNumber,
                           maxDurationSecs);
    py::object count = tk::steal(PySequence_GetItem(pair.ptr(), 0));
    // The stream this stop ends; another stop (a disconnect, say) may end it first.
    py::object timer = get(self, tk::name<"_pdTimer">());
    py::object table = get(self, tk::name<"_pdTable">());

    streaming::Steps steps;
    try {
        set(self, tk::name<"_pdMaxNum">(), count);
        if (tk::truthy(count))
            wait_for_rows(self, timer, table, count);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    {
        tk::Hold hold(get(self, tk::name<"_threadLock">()));
        // Stopped once: counters and event checking change only for the
        // stop that finds its stream still running.
        if (get(self, tk::name<"_pdTimer">()).ptr() == timer.ptr())
            steps.run([&] { streaming::stop_sequence(self); });
    }
    steps.rethrow();
    return table;
}

py::object _stopPdStreamTimer(py::handle self) {
    tk::call_method(self, tk::name<"_checkLock">());
    py::object timer = get(self, tk::name<"_pdTimer">());
    bool timed = tk::truthy(get(self, tk::name<"_pdTimedReading">()));
    if (timer.is_none()) {
        if (!timed)
            tk::call_method(self, tk::name<"streamProcessDataStopCmd">());
        return py::none();
    }
    py::object logger = api_logger();
    streaming::Steps steps;
    try {
        streaming::log(logger, tk::name<"debug">(), tk::name<"Stopping PD stream timer...">());
        tk::call_method(timer, tk::name<"cancel">());
        if (!timed)
            tk::call_method(self, tk::name<"streamProcessDataStopCmd">());
        for (int i = 0; i < 10 && tk::truthy(tk::call_method(timer, tk::name<"is_alive">())); ++i)
            mod("time", "sleep")(0.1);
        if (!timed)
            tk::call_method(self, tk::name<"readStreamProcessData">(), Py_True);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    set(self, tk::name<"_pdTimer">(), Py_None);
    set(self, tk::name<"_pdIodd">(), Py_None);
    py::object file = get(self, tk::name<"_pdFile">());
    if (!file.is_none())
        steps.run([&] {
            tk::call_method(file, tk::name<"close">());
            set(self, tk::name<"_pdFile">(), Py_None);
            set(self, tk::name<"_pdWriter">(), Py_None);
        });
    if (!steps.failed())
        streaming::log(logger, tk::name<"info">(),
                       tk::name<"Stopped PD stream timer: %s (read %s values)">(),
                       get(self, tk::name<"address">()),
                       py::int_(tk::length(get(self, tk::name<"_pdTable">()))));
    steps.rethrow();
    return py::none();
}

py::object _pdStreamStopped(py::handle self) {
    streaming::Steps steps;
    steps.run([&] { tk::call_method(self, tk::name<"_stopPlotUpdateTimer">()); });
    steps.run([&] { streaming::add_to_counter(tk::name<"_numStreamingActive">(), -1); });
    steps.run([&] {
        if (tk::truthy(get(self, tk::name<"_pdPlot">())))
            streaming::add_to_counter(tk::name<"_numStreamPlottingActive">(), -1);
    });
    steps.rethrow();
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
