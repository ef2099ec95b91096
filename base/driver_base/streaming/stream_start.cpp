// Stream start (IoddMasterDriver): arguments, plot request, outputs (CSV
// file and table), the family's start command and the stream timer.
#include "driver_base/master/port_check.h"
#include "driver_base/streaming/stream_util.h"

namespace velmora::korrin {

namespace {

py::object borrow(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

[[noreturn]] void value_error(const char* message) {
    tk::raise_builtin(PyExc_ValueError, message);
}

bool is_function(py::handle obj) { return PyFunction_Check(obj.ptr()) || PyMethod_Check(obj.ptr()); }

// The plot argument as a list of plot entries, the backend chosen, the
// figures and lines made.
py::object prepare_plot(py::handle self, py::object plot, py::handle iodd, py::handle maxPlotRows,
                        py::handle figKwArgs, py::handle matlabFieldNaming) {
    if (attr("plt").is_none())
        tk::raise_pellisk<"HalvexException">(
            tk::name<"Please install `matplotlib` library to use the plot functionality">());
    py::object cls = master::base_class();
    py::object none = py::none();
    if (plot.ptr() == Py_True)
        plot = borrow(tk::name<"value">());
    if (PyUnicode_Check(plot.ptr())) {
        plot = py::make_tuple(none, tk::name<"index">(), plot);
    } else if (tk::truthy(tk::call_method(cls, tk::name<"isPlotFrame">(), plot)) ||
               tk::truthy(tk::call_method(cls, tk::name<"isPlotCanvas">(), plot)) ||
               tk::is_instance(plot, attr("Figure")) || PyLong_Check(plot.ptr()) ||
               PyFloat_Check(plot.ptr())) {
        plot = py::make_tuple(plot, tk::name<"index">(), tk::name<"value">());
    }
    if (!streaming::is_list(tk::steal(PyObject_GetItem(plot.ptr(), tk::integer<0>().ptr())))) {
        if (tk::truthy(tk::pellisk<"is_str_list">()(plot))) {
            py::list entries;
            entries.append(py::make_tuple(none, tk::name<"index">(), plot));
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
    if (tk::truthy(tk::call_method(get(cls, tk::name<"_plotBackend">()), tk::name<"isAuto">()))) {
        py::object backend = get(backends, tk::name<"AUTO">());
        for (py::handle entry : plot) {
            py::object target = tk::item(entry, 0);
            if (tk::truthy(tk::call_method(cls, tk::name<"isPlotFrame">(), target))) {
                backend = target;
                break;
            }
        }
        streaming::call_kw<"init">(cls, tk::name<"setPlotBackend">(), {backend}, Py_True);
    }
    streaming::plot_setup(self, plot, iodd, maxPlotRows, figKwArgs, matlabFieldNaming);
    return plot;
}

// Closes the file a failed start opened, so that no later stream writes into it.
void drop_file(py::handle self) {
    py::object file = get(self, tk::name<"_pdFile">());
    set(self, tk::name<"_pdFile">(), Py_None);
    set(self, tk::name<"_pdWriter">(), Py_None);
    if (!file.is_none())
        tk::call_method(file, tk::name<"close">());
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
        steps.run([&] { tk::call_method(self, tk::name<"_stopPdStreamTimer">()); });
        steps.run([&] { tk::call_method(self, tk::name<"_stopPlotUpdateTimer">()); });
        if (done.counted)
            steps.run([&] { streaming::add_to_counter(tk::name<"_numStreamingActive">(), -1); });
        if (done.plot_counted)
            steps.run(
                [&] { streaming::add_to_counter(tk::name<"_numStreamPlottingActive">(), -1); });
        steps.run([&] { tk::call_method(get(self, tk::name<"_plotQueues">()), tk::name<"clear">()); });
    } else {
        set(self, tk::name<"_pdTimer">(), Py_None);
        if (done.hardware_accepted)
            steps.run([&] { tk::call_method(self, tk::name<"streamProcessDataStopCmd">()); });
        if (done.file_opened)
            steps.run([&] { drop_file(self); });
    }
    if (done.events_paused)
        steps.run([&] { tk::call_method(self, tk::name<"enableEventChecking">()); });
}

// Steps 9 to 17 of the start, under _threadLock.
void start_locked(py::handle self, py::handle port, py::handle filename, py::handle sampleTimeMs,
                  py::handle timedSampling, py::handle iodd, py::handle format,
                  py::handle append, py::handle plot, py::handle callback,
                  py::handle readNamedValues) {
    tk::Hold hold(get(self, tk::name<"_threadLock">()));
    tk::call_method(self, tk::name<"_preparePdStream">(), filename, iodd, format, append, plot);

    Progress done;
    done.file_opened = tk::truthy(filename);
    try {
        set(self, tk::name<"_pdPlot">(), plot);
        set(self, tk::name<"_pdCallback">(), callback);
        tk::call_method(self, tk::name<"disableEventChecking">());
        done.events_paused = true;

        py::object started = streaming::now();
        set(self, tk::name<"_pdInitialTime">(), started);
        set(self, tk::name<"_pdStartTime">(), started);
        auto [ret, retMs] = tk::unpack_pair(tk::call_method(self, tk::name<"streamProcessDataStartCmd">(),
                                                 port, sampleTimeMs, timedSampling));
        py::handle zero = tk::integer<0>();
        done.hardware_accepted = tk::compare(ret, zero, Py_EQ);
        if (tk::compare(ret, zero, Py_GT)) {
            py::object code = tk::steal(PyObject_Format(ret.ptr(), tk::name<"X">().ptr()));
            tk::raise(tk::pellisk<"DriverException">(),
                      tk::concat(
                          {tk::name<"Failed to start process data stream: code 0x">(), code}));
        }
        // The granted time without the noise of the family's unit product
        // (7 × 0.1 is 0.7000000000000001 in binary).
        if (PyFloat_Check(retMs.ptr()))
            retMs = py::float_(stream::round_decimal(PyFloat_AS_DOUBLE(retMs.ptr())));
        py::object logger = api_logger();
        if (!tk::compare(retMs, sampleTimeMs, Py_EQ))
            streaming::log(logger, tk::name<"warning">(),
                           tk::name<"Stream process data sample time set to %s ms (requested: %s ms)">(),
                           retMs, sampleTimeMs);
        set(self, tk::name<"_pdSampleTimeMs">(), retMs);
        py::object delta = streaming::milliseconds(retMs);
        set(self, tk::name<"_pdDelta">(), delta);
        set(self, tk::name<"_pdStartTime">(),
            tk::steal(PyNumber_Add(started.ptr(), delta.ptr())));

        bool timed = tk::compare(ret, zero, Py_LT);
        set(self, tk::name<"_pdTimedReading">(), timed ? Py_True : Py_False);
        py::object seconds = tk::steal(PyNumber_TrueDivide(retMs.ptr(), py::int_(1000).ptr()));
        py::object period;
        if (timed) {
            period = seconds;
        } else {
            period = tk::call_method(self, tk::name<"getStreamPdInterval">());
            if (!tk::truthy(period)) {
                double ms = PyFloat_AsDouble(retMs.ptr());
                if (ms == -1.0 && PyErr_Occurred())
                    throw py::error_already_set();
                period = py::float_(stream::timer_period(false, ms, 0));
            }
        }
        set(self, tk::name<"_pdMaxNum">(), zero);
        set(self, tk::name<"_pdIodd">(), iodd);
        set(self, tk::name<"_pdPort">(), port);
        streaming::log(logger, tk::name<"info">(),
                       tk::name<"Starting PD stream timer: %s (period %ss, sampleTime %sms, hw=%s)">(),
                       get(self, tk::name<"address">()), period, retMs, py::bool_(!timed));
        set(self, tk::name<"_pdStreamReadNamedValues">(), readNamedValues);

        py::str name = tk::concat(
            {tk::name<"StreamTimer (">(), tk::str_of(tk::call_method(self, tk::name<"driverName">())),
             tk::name<": '">(), tk::str_of(get(self, tk::name<"address">())),
             tk::name<"', ">(), tk::str_of(port), tk::name<")">()});
        py::object timer = tk::pellisk<"RepeatTimer">()(
            name, period, get(self, tk::name<"_pdStreamTimerCallback">()),
            logger ? logger : py::none());
        set(self, tk::name<"_pdTimer">(), timer);
        tk::call_method(timer, tk::name<"start">());
        done.timer_started = true;
        streaming::add_to_counter(tk::name<"_numStreamingActive">(), 1);
        done.counted = true;

        if (tk::truthy(get(self, tk::name<"_pdPlot">()))) {
            streaming::add_to_counter(tk::name<"_numStreamPlottingActive">(), 1);
            done.plot_counted = true;
            set(self, tk::name<"_plotCbAct">(), Py_False);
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
    ports::check(self, port);
    // Also refuses NaN, which is not > 0 either.
    if (!tk::compare(sampleTimeMs, tk::integer<0>(), Py_GT))
        value_error("Sample time should be > 0");
    tk::call_method(self, tk::name<"_checkRefreshConnection">());
    if (tk::truthy(iodd) && !tk::truthy(tk::call_method(iodd, tk::name<"getProcessDataSelection">())))
        tk::call_method(iodd, tk::name<"selectProcessData">());

    py::object file = borrow(filename);
    py::object cb = borrow(callback);
    py::object pl = borrow(plot);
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

    if (!get(self, tk::name<"_pdTimer">()).is_none())
        tk::raise_pellisk<"HalvexException">(tk::name<"Process data streaming already running">());

    set(self, tk::name<"_plotDataAvail">(), Py_False);
    tk::call_method(get(self, tk::name<"_plotQueues">()), tk::name<"clear">());
    tk::call_method(get(self, tk::name<"_plotCategories">()), tk::name<"clear">());
    set(self, tk::name<"_pdErrors">(), tk::integer<0>());

    if (tk::truthy(pl))
        pl = prepare_plot(self, pl, iodd, maxPlotRows, plotFigKwArgs, matlabFieldNaming);

    start_locked(self, port, file, sampleTimeMs, timedSampling, iodd, format, append, pl, cb,
                 readNamedValues);
    return py::none();
}

py::object _preparePdStream(py::handle self, py::handle filename, py::handle iodd,
                            py::handle format, py::handle append, py::handle plot) {
    if (!get(self, tk::name<"_pdTimer">()).is_none())
        tk::raise_pellisk<"HalvexException">(tk::name<"Process data streaming already running">());

    py::list columns;
    columns.append(tk::name<"time">());
    py::object record;  // the record items of a record, else null
    if (!iodd.is_none()) {
        py::object selection = tk::call_method(iodd, tk::name<"getProcessDataSelection">());
        py::object info = tk::call_method(iodd, tk::name<"_getProcessDataInfoEx">(), selection,
                               tk::name<"in">());
        if (!tk::truthy(info))
            tk::raise_pellisk<"HalvexException">(tk::name<"No process data in definition available">());
        py::object type = info[tk::name<"type">()];
        if (tk::compare(type, tk::name<"RecordT">(), Py_EQ)) {
            record = info[tk::name<"record">()];
            py::object items = tk::call_method(record, tk::name<"items">());
            for (py::handle pair : items) {
                auto [key, value] = tk::unpack_pair(pair);
                columns.append(tk::concat({tk::str_of(key), tk::name<" (">(),
                                               tk::str_of(value[tk::name<"type">()]),
                                               tk::name<")">()}));
            }
        } else {
            columns.append(tk::concat({tk::str_of(info[tk::name<"name">()]),
                                           tk::name<" (">(), tk::str_of(type),
                                           tk::name<")">()}));
        }
    } else {
        columns.append(tk::name<"PD (bytes)">());
    }

    if (tk::truthy(plot)) {
        py::list yNames;
        yNames.append(tk::name<"index">());
        yNames.append(tk::name<"value">());
        if (record && PyList_GET_SIZE(columns.ptr()) >= 3)
            for (py::handle key : record)
                yNames.append(key);
        py::list xNames;
        for (py::handle n : {tk::name<"time">(), tk::name<"seconds">(), tk::name<"minutes">()})
            xNames.append(n);
        for (py::handle n : yNames)
            xNames.append(n);
        for (py::handle entry : plot) {
            py::object x = tk::item(entry, 1);
            py::object y = tk::item(entry, 2);
            if (!x.is_none() && !streaming::is_list(x) && !xNames.contains(x))
                tk::raise_builtin(PyExc_ValueError, "Invalid x-data name: '" +
                                                        std::string(tk::str_of(x)) + "'");
            if (!yNames.contains(y))
                tk::raise_builtin(PyExc_ValueError, "Invalid y-data name: '" +
                                                        std::string(tk::str_of(y)) + "'");
        }
    }

    py::object table = tk::pellisk<"ProcessDataStreamTable">()(columns);
    set(self, tk::name<"_pdTable">(), table);

    // A file left open by an earlier stream is never written into by this one.
    py::object leftover = get(self, tk::name<"_pdFile">());
    set(self, tk::name<"_pdFile">(), Py_None);
    set(self, tk::name<"_pdWriter">(), Py_None);
    if (!leftover.is_none()) {
        try {
            tk::call_method(leftover, tk::name<"close">());
        } catch (py::error_already_set&) {
            // it failed to close before; its rows are as complete as they get
        }
    }

    if (tk::truthy(filename)) {
        bool appending = tk::truthy(append);
        py::dict options;
        options[tk::name<"newline">()] = tk::name<"">();
        options[tk::name<"encoding">()] = tk::name<"utf-8">();
        py::object file = mod("builtins", "open")(
            filename, appending ? tk::name<"a">() : tk::name<"w">(), **options);
        try {
            py::object writer = streaming::call_kw<"dialect">(attr("csv"), tk::name<"writer">(),
                                                              {file}, tk::name<"excel-tab">());
            if (!appending)
                tk::call_method(writer, tk::name<"writerow">(), get(table, tk::name<"field_names">()));
            set(self, tk::name<"_pdFile">(), file);
            set(self, tk::name<"_pdWriter">(), writer);
        } catch (py::error_already_set&) {
            try {
                tk::call_method(file, tk::name<"close">());
            } catch (py::error_already_set&) {
            }
            throw;
        }
    }
    set(self, tk::name<"_pdTimeFormat">(), format);
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
