// Stream start (IoddMasterDriver): arguments, plot request, outputs (CSV
// file and table), the family's start command and the stream timer.
#include "driver_base/master/port_check.h"
#include "driver_base/streaming/stream_util.h"

namespace velmora::korrin {

namespace {

[[noreturn]] void value_error(const char* message) { tk::raise_builtin(PyExc_ValueError, message); }

bool is_function(py::handle obj) {
    return PyFunction_Check(obj.ptr()) || PyMethod_Check(obj.ptr());
}

// The plot argument as a list of plot entries, the backend chosen, the
// figures and lines made.
py::object prepare_plot(py::handle self, py::object plot, py::handle iodd, py::handle maxPlotRows,
                        py::handle figKwArgs, py::handle matlabFieldNaming) {
    if (attr("plt").is_none())
        tk::raise_pellisk<"HalvexException">(
            "Please install `matplotlib` library to use the plot functionality"_n);
    py::object cls = master::base_class();
    py::object none = py::none();
    if (plot.ptr() == Py_True)
        plot = tk::borrow("value"_n);
    if (PyUnicode_Check(plot.ptr())) {
        plot = py::make_tuple(none, "index"_n, plot);
    } else if (tk::truthy(tk::call_method(cls, "isPlotFrame"_n, plot)) ||
               tk::truthy(tk::call_method(cls, "isPlotCanvas"_n, plot)) ||
               tk::is_instance(plot, attr("Figure")) || PyLong_Check(plot.ptr()) ||
               PyFloat_Check(plot.ptr())) {
        plot = py::make_tuple(plot, "index"_n, "value"_n);
    }
    if (!streaming::is_list(tk::steal(PyObject_GetItem(plot.ptr(), tk::integer<0>().ptr())))) {
        if (tk::truthy(tk::pellisk<"is_str_list">()(plot))) {
            py::list entries;
            entries.append(py::make_tuple(none, "index"_n, plot));
            plot = entries;
        } else {
            py::list entries;
            entries.append(plot);
            plot = entries;
        }
    }
    if (PyTuple_Check(plot.ptr()))
        plot = tk::steal(PySequence_List(plot.ptr()));

    py::object backends = attr("PlotBackendEnum");
    if (tk::truthy(tk::call_method(get(cls, "_plotBackend"_n), "isAuto"_n))) {
        py::object backend = get(backends, "AUTO"_n);
        for (py::handle entry : plot) {
            py::object target = tk::item(entry, 0);
            if (tk::truthy(tk::call_method(cls, "isPlotFrame"_n, target))) {
                backend = target;
                break;
            }
        }
        tk::call_method_kw<"init">(cls, "setPlotBackend"_n, {backend}, {Py_True});
    }
    streaming::plot_setup(self, plot, iodd, maxPlotRows, figKwArgs, matlabFieldNaming);
    return plot;
}

// Closes the file a failed start opened, so that no later stream writes into it.
void drop_file(py::handle self) {
    py::object file = get(self, "_pdFile"_n);
    set(self, "_pdFile"_n, Py_None);
    set(self, "_pdWriter"_n, Py_None);
    if (!file.is_none())
        tk::call_method(file, "close"_n);
}

// What a start has done so far, for undoing it when a later step fails.
struct Progress {
    bool file_opened = false;
    bool events_paused = false;
    bool hardware_accepted = false;  // the family answered 0: the master streams
    bool timer_started = false;
    bool counted = false;
    bool plot_counted = false;
};

// Undoes a failed start; every step runs, the start's own failure is raised
// by the caller.
void undo(py::handle self, const Progress& done) {
    streaming::Steps steps;
    if (done.timer_started) {
        // Cancels the timer, stops the master's stream, drains it, closes the file.
        steps.run([&] { tk::call_method(self, "_stopPdStreamTimer"_n); });
        steps.run([&] { tk::call_method(self, "_stopPlotUpdateTimer"_n); });
        if (done.counted)
            steps.run([&] { streaming::add_to_counter("_numStreamingActive"_n, -1); });
        if (done.plot_counted)
            steps.run([&] { streaming::add_to_counter("_numStreamPlottingActive"_n, -1); });
        steps.run([&] { tk::call_method(get(self, "_plotQueues"_n), "clear"_n); });
    } else {
        set(self, "_pdTimer"_n, Py_None);
        if (done.hardware_accepted)
            steps.run([&] { tk::call_method(self, "streamProcessDataStopCmd"_n); });
        if (done.file_opened)
            steps.run([&] { drop_file(self); });
    }
    if (done.events_paused)
        steps.run([&] { tk::call_method(self, "enableEventChecking"_n); });
}

// The start once its arguments are checked, under _threadLock: the family's
// start command, the outputs, the counters and the stream timer.
void start_locked(py::handle self, py::handle port, py::handle filename, py::handle sampleTimeMs,
                  py::handle timedSampling, py::handle iodd, py::handle format, py::handle append,
                  py::handle plot, py::handle callback, py::handle readNamedValues) {
    tk::Hold hold(get(self, "_threadLock"_n));
    tk::call_method(self, "_preparePdStream"_n, filename, iodd, format, append, plot);

    Progress done;
    done.file_opened = tk::truthy(filename);
    try {
        set(self, "_pdPlot"_n, plot);
        set(self, "_pdCallback"_n, callback);
        tk::call_method(self, "disableEventChecking"_n);
        done.events_paused = true;

        py::object started = streaming::now();
        set(self, "_pdInitialTime"_n, started);
        set(self, "_pdStartTime"_n, started);
        auto [ret, retMs] = tk::unpack_pair(tk::call_method(self, "streamProcessDataStartCmd"_n,
                                                            port, sampleTimeMs, timedSampling));
        py::handle zero = tk::integer<0>();
        done.hardware_accepted = tk::compare(ret, zero, Py_EQ);
        if (tk::compare(ret, zero, Py_GT)) {
            py::object code = tk::steal(PyObject_Format(ret.ptr(), "X"_n.ptr()));
            tk::raise_pellisk<"DriverException">(
                tk::concat({"Failed to start process data stream: code 0x"_n, code}));
        }
        // The granted time without the noise of the family's unit product
        // (7 × 0.1 is 0.7000000000000001 in binary).
        if (PyFloat_Check(retMs.ptr()))
            retMs = py::float_(streaming::round_decimal(PyFloat_AS_DOUBLE(retMs.ptr())));
        py::object logger = api_logger();
        if (!tk::compare(retMs, sampleTimeMs, Py_EQ))
            streaming::log(logger, "warning"_n,
                           "Stream process data sample time set to %s ms (requested: %s ms)"_n,
                           retMs, sampleTimeMs);
        set(self, "_pdSampleTimeMs"_n, retMs);
        py::object delta = streaming::milliseconds(retMs);
        set(self, "_pdDelta"_n, delta);
        set(self, "_pdStartTime"_n, tk::steal(PyNumber_Add(started.ptr(), delta.ptr())));

        bool timed = tk::compare(ret, zero, Py_LT);
        set(self, "_pdTimedReading"_n, timed ? Py_True : Py_False);
        py::object seconds = tk::steal(PyNumber_TrueDivide(retMs.ptr(), py::int_(1000).ptr()));
        py::object period;
        if (timed) {
            period = seconds;
        } else {
            period = tk::call_method(self, "getStreamPdInterval"_n);
            if (!tk::truthy(period)) {
                double ms = PyFloat_AsDouble(retMs.ptr());
                if (ms == -1.0 && PyErr_Occurred())
                    throw py::error_already_set();
                period = py::float_(streaming::timer_period(false, ms, 0));
            }
        }
        set(self, "_pdMaxNum"_n, zero);
        set(self, "_pdIodd"_n, iodd);
        set(self, "_pdPort"_n, port);
        streaming::log(logger, "info"_n,
                       "Starting PD stream timer: %s (period %ss, sampleTime %sms, hw=%s)"_n,
                       get(self, "address"_n), period, retMs, py::bool_(!timed));
        set(self, "_pdStreamReadNamedValues"_n, readNamedValues);

        py::str name = tk::concat(
            {"StreamTimer ("_n, tk::str_of(tk::call_method(self, "driverName"_n)), ": '"_n,
             tk::str_of(get(self, "address"_n)), "', "_n, tk::str_of(port), ")"_n});
        py::object timer = tk::pellisk<"RepeatTimer">()(
            name, period, get(self, "_pdStreamTimerCallback"_n), logger ? logger : py::none());
        set(self, "_pdTimer"_n, timer);
        tk::call_method(timer, "start"_n);
        done.timer_started = true;
        streaming::add_to_counter("_numStreamingActive"_n, 1);
        done.counted = true;

        if (tk::truthy(get(self, "_pdPlot"_n))) {
            streaming::add_to_counter("_numStreamPlottingActive"_n, 1);
            done.plot_counted = true;
            set(self, "_plotCbAct"_n, Py_False);
            streaming::start_refresh_timer(self);
        }
    } catch (py::error_already_set&) {
        // A start that raises leaves nothing running: no timer, no stream on
        // the master, event checking resumed, its file closed.
        undo(self, done);
        throw;
    }
}

}  // namespace

namespace IoddMasterDriver {

py::object streamProcessDataStart(py::handle self, py::handle port, py::handle filename,
                                  py::handle sampleTimeMs, py::handle timedSampling,
                                  py::handle iodd, py::handle format, py::handle append,
                                  py::handle plot, py::handle callback,
                                  py::handle matlabFieldNaming, py::handle readNamedValues,
                                  py::handle maxPlotRows, py::handle plotFigKwArgs) {
    master::check_port(self, port);
    // Also refuses NaN, which is not > 0 either.
    if (!tk::compare(sampleTimeMs, tk::integer<0>(), Py_GT))
        value_error("Sample time should be > 0");
    tk::call_method(self, "_checkRefreshConnection"_n);
    if (tk::truthy(iodd) && !tk::truthy(tk::call_method(iodd, "getProcessDataSelection"_n)))
        tk::call_method(iodd, "selectProcessData"_n);

    py::object file = tk::borrow(filename);
    py::object cb = tk::borrow(callback);
    py::object pl = tk::borrow(plot);
    if (is_function(file)) {
        if (tk::truthy(cb))
            value_error("Callback is specified twice. Use only one of both options!");
        cb = file;
        file = py::none();
    } else if (!file.is_none() && !PyUnicode_Check(file.ptr())) {
        if (tk::truthy(pl))
            value_error("Plot is specified twice. Use only one of both options!");
        pl = file;
        file = py::none();
    }

    if (!get(self, "_pdTimer"_n).is_none())
        tk::raise_pellisk<"HalvexException">("Process data streaming already running"_n);

    set(self, "_plotDataAvail"_n, Py_False);
    tk::call_method(get(self, "_plotQueues"_n), "clear"_n);
    tk::call_method(get(self, "_plotCategories"_n), "clear"_n);
    set(self, "_pdErrors"_n, tk::integer<0>());

    if (tk::truthy(pl))
        pl = prepare_plot(self, pl, iodd, maxPlotRows, plotFigKwArgs, matlabFieldNaming);

    start_locked(self, port, file, sampleTimeMs, timedSampling, iodd, format, append, pl, cb,
                 readNamedValues);
    return py::none();
}

py::object _preparePdStream(py::handle self, py::handle filename, py::handle iodd,
                            py::handle format, py::handle append, py::handle plot) {
    if (!get(self, "_pdTimer"_n).is_none())
        tk::raise_pellisk<"HalvexException">("Process data streaming already running"_n);

    py::list columns;
    columns.append("time"_n);
    py::object record;  // the record items of a record, else null
    if (!iodd.is_none()) {
        py::object selection = tk::call_method(iodd, "getProcessDataSelection"_n);
        py::object info = tk::call_method(iodd, "_getProcessDataInfoEx"_n, selection, "in"_n);
        if (!tk::truthy(info))
            tk::raise_pellisk<"HalvexException">("No process data in definition available"_n);
        py::object type = info["type"_n];
        if (tk::compare(type, "RecordT"_n, Py_EQ)) {
            record = info["record"_n];
            py::object items = tk::call_method(record, "items"_n);
            for (py::handle pair : items) {
                auto [key, value] = tk::unpack_pair(pair);
                columns.append(
                    tk::concat({tk::str_of(key), " ("_n, tk::str_of(value["type"_n]), ")"_n}));
            }
        } else {
            columns.append(
                tk::concat({tk::str_of(info["name"_n]), " ("_n, tk::str_of(type), ")"_n}));
        }
    } else {
        columns.append("PD (bytes)"_n);
    }

    if (tk::truthy(plot)) {
        py::list yNames;
        yNames.append("index"_n);
        yNames.append("value"_n);
        if (record && PyList_GET_SIZE(columns.ptr()) >= 3)
            for (py::handle key : record)
                yNames.append(key);
        py::list xNames;
        for (py::handle n : {"time"_n, "seconds"_n, "minutes"_n})
            xNames.append(n);
        for (py::handle n : yNames)
            xNames.append(n);
        for (py::handle entry : plot) {
            py::object x = tk::item(entry, 1);
            py::object y = tk::item(entry, 2);
            if (!x.is_none() && !streaming::is_list(x) && !xNames.contains(x))
                tk::raise_builtin(PyExc_ValueError,
                                  "Invalid x-data name: '" + std::string(tk::str_of(x)) + "'");
            if (!yNames.contains(y))
                tk::raise_builtin(PyExc_ValueError,
                                  "Invalid y-data name: '" + std::string(tk::str_of(y)) + "'");
        }
    }

    py::object table = tk::pellisk<"ProcessDataStreamTable">()(columns);
    set(self, "_pdTable"_n, table);
    // Taken by each sample written and by the stop as it retires the timer:
    // a run that outlasts the stop writes nothing.
    set(self, "_pdWriteLock"_n, tk::call_method(master::base_class(), "getThreadingLock"_n));

    // A file left open by an earlier stream is never written into by this one.
    py::object leftover = get(self, "_pdFile"_n);
    set(self, "_pdFile"_n, Py_None);
    set(self, "_pdWriter"_n, Py_None);
    if (!leftover.is_none()) {
        // it failed to close before; its rows are as complete as they get
        tk::quietly([&] { tk::call_method(leftover, "close"_n); });
    }

    if (tk::truthy(filename)) {
        bool appending = tk::truthy(append);
        py::dict options;
        options["newline"_n] = ""_n;
        options["encoding"_n] = "utf-8"_n;
        py::object file = mod("builtins", "open")(filename, appending ? "a"_n : "w"_n, **options);
        try {
            py::object writer =
                tk::call_method_kw<"dialect">(attr("csv"), "writer"_n, {file}, {"excel-tab"_n});
            if (!appending)
                tk::call_method(writer, "writerow"_n, get(table, "field_names"_n));
            set(self, "_pdFile"_n, file);
            set(self, "_pdWriter"_n, writer);
        } catch (py::error_already_set&) {
            tk::quietly([&] { tk::call_method(file, "close"_n); });
            throw;
        }
    }
    set(self, "_pdTimeFormat"_n, format);
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
