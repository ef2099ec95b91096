// Stream timer and stop (IoddMasterDriver): the timer's run, the stop at
// once, after a count or after a duration, and the clean-up steps.
#include "driver_base/master/master_util.h"
#include "driver_base/streaming/stream_util.h"
#include "toolkit/blocking.h"

namespace velmora::korrin {

namespace {

double as_double(py::handle value) {
    double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return d;
}

// A failed run: counted, logged at debug level (the error, its traceback from
// the next line on), always a warning with the traceback.
void run_failed(py::handle self, py::handle logger, py::error_already_set& e) {
    set(self, "_pdErrors"_n,
        tk::steal(PyNumber_Add(get(self, "_pdErrors"_n).ptr(), tk::integer<1>().ptr())));
    tk::Handling handling(e);
    const py::object& exc = handling.exception();
    if (logger) {
        py::object level = tk::optional_attr(logger, "_logLevel"_n);
        if (level && tk::compare(level, py::int_(9), Py_GE))
            tk::call_method(logger, "error"_n, "PD stream callback error: %s\n%s"_n, exc,
                            tk::pellisk<"format_exception">()(exc));
    }
    py::object text = tk::call_method(attr("traceback"), "format_exc"_n);
    tk::call_method(attr("warnings"), "warn"_n, text);
}

[[noreturn]] void stalled(Py_ssize_t rows, py::handle count) {
    tk::raise_pellisk<"HalvexException">(
        tk::concat({"Process data stream stopped delivering samples ("_n,
                    tk::str_of(py::int_(rows)), " of "_n, tk::str_of(count), " received)"_n}));
}

// Waits until the table holds count rows. Ends early, without an error,
// when the stream is stopped meanwhile by someone else.
void wait_for_rows(py::handle self, py::handle timer, py::handle table, py::handle count) {
    double sample = as_double(get(self, "_pdSampleTimeMs"_n));
    double interval = as_double(get(timer, "interval"_n));
    streaming::WaitTiming timing = streaming::wait_timing(sample, interval);
    py::object poll = py::float_(timing.poll);
    auto running = [&] { return get(self, "_pdTimer"_n).ptr() == timer.ptr(); };
    auto sleep = [&] { tk::call_method(master::base_class(), "sleep"_n, poll); };

    double start = tk::monotonic();
    Py_ssize_t rows = tk::length(table);
    while (rows == 0) {
        if (!running())
            return;
        sleep();
        rows = tk::length(table);
        if (tk::monotonic() - start >= timing.limit)
            break;
    }
    if (rows == 0) {
        if (!running())
            return;
        tk::raise_pellisk<"HalvexException">("No stream data found"_n);
    }

    // Bounded: a stream whose samples stop coming (its timer thread ended, or
    // every run fails) ends with an error instead of a wait without end.
    Py_ssize_t seen = rows;
    double since = tk::monotonic();
    while (tk::compare(py::int_(rows), count, Py_LT)) {
        if (!running())
            return;
        if (!tk::truthy(tk::call_method(timer, "is_alive"_n)))
            stalled(rows, count);
        sleep();
        rows = tk::length(table);
        double now = tk::monotonic();
        if (rows != seen) {
            seen = rows;
            since = now;
        } else if (now - since >= timing.limit) {
            stalled(rows, count);
        }
    }
}

// At most 1 s (10 × 0.1 s) for the timer thread to end after its cancel.
void wait_for_timer_thread(py::handle timer) {
    for (int i = 0; i < 10 && tk::truthy(tk::call_method(timer, "is_alive"_n)); ++i)
        mod("time", "sleep")(0.1);
}

// count × sample time / 1000, exact where the numbers allow.
py::object count_seconds(py::handle count, py::handle sample) {
    auto c = streaming::number(count);
    auto s = streaming::number(sample);
    if (c && s)
        if (auto secs = streaming::count_seconds(c->value, s->value))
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
        if (auto n = streaming::duration_count(d->value, s->value))
            return py::int_(*n);
    py::object ms = tk::steal(PyNumber_Multiply(secs.ptr(), py::int_(1000).ptr()));
    py::object n = tk::steal(PyNumber_FloorDivide(ms.ptr(), sample.ptr()));
    return tk::compare(n, tk::integer<1>(), Py_LT) ? py::object(py::int_(1)) : n;
}

}  // namespace

namespace streaming {

namespace {
thread_local TimerRun* t_run = nullptr;
thread_local Stopping* t_stopping = nullptr;
}  // namespace

TimerRun::TimerRun(py::handle master, py::handle timer, py::handle lock)
    : master_(master.ptr()), timer_(timer.ptr()), lock_(tk::borrow(lock)), outer_(t_run) {
    try {
        held_.emplace(lock, master);
    } catch (...) {
        tk::pass_forced_unwind();
        tk::release(lock_);
        throw;
    }
    t_run = this;
}

TimerRun::~TimerRun() {
    t_run = outer_;
    release();
    if (!tk::holds_gil())  // unwound at exit: left as it is
        lock_.release();
}

void TimerRun::release() noexcept {
    if (!holding_)
        return;
    holding_ = false;
    if (held_)
        held_->done();
    if (tk::holds_gil())
        tk::release(lock_);
}

TimerRun* TimerRun::of(py::handle master, py::handle timer) {
    for (TimerRun* run = t_run; run; run = run->outer_)
        if (run->master_ == master.ptr() && (!timer || run->timer_ == timer.ptr()))
            return run;
    return nullptr;
}

Stopping::Stopping(py::handle master) : master_(master.ptr()), outer_(t_stopping) {
    t_stopping = this;
}

Stopping::~Stopping() { t_stopping = outer_; }

bool Stopping::here(py::handle master) {
    for (Stopping* stop = t_stopping; stop; stop = stop->outer_)
        if (stop->master_ == master.ptr())
            return true;
    return false;
}

void stop_sequence(py::handle self) {
    Steps steps;
    steps.run([&] { tk::call_method(self, "_stopPdStreamTimer"_n); });
    steps.run([&] { tk::call_method(self, "_pdStreamStopped"_n); });
    steps.run([&] { tk::call_method(get(self, "_plotQueues"_n), "clear"_n); });
    steps.run([&] { tk::call_method(self, "enableEventChecking"_n); });
    steps.rethrow();
}

}  // namespace streaming

namespace IoddMasterDriver {

py::object _pdStreamTimerCallback(py::handle self) {
    py::object logger = api_logger();
    py::object handled;
    // A read that a close, a disconnect or the exit ended under the run, and
    // any run once the close of its family, the disconnect of its master or
    // the exit has begun (their wakes and closes cut the line under the runs
    // that follow), is the end of the stream, not a failed run.
    tk::AbortWatch ended;
    try {
        // The run's own timer: a stop (and a new start) may replace it meanwhile.
        py::object timer = get(self, "_pdTimer"_n);
        if (timer.is_none() || master::torn_down(self, timer))
            return py::none();
        double wait = streaming::lock_wait(as_double(get(timer, "interval"_n)));
        py::object lock = get(self, "_commThreadLock"_n);
        if (!tk::truthy(tk::call_method(lock, "acquire"_n, Py_True, py::float_(wait)))) {
            streaming::log(logger, "warning"_n, "PD stream (%s): Failed to get lock"_n,
                           get(self, "address"_n));
            return py::none();
        }
        // Releases the lock when the step hands its samples on, else here.
        streaming::TimerRun run(self, timer, lock);
        // Stopped, or torn down, while this run waited for the wire: nothing
        // more to read.
        if (get(self, "_pdTimer"_n).ptr() != timer.ptr() || master::torn_down(self, timer))
            return py::none();
        handled = tk::call_method(self, "readStreamProcessData"_n);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        // A run that fails once its master's teardown has begun met the
        // teardown cutting the line under it, whatever the error says.
        if (ended.ended() || tk::exiting() || master::torn_down(self, py::none())) {
            streaming::log(logger, "debug"_n, "PD stream (%s): ended by a close: %s"_n,
                           get(self, "address"_n), e.value());
            return py::none();
        }
        run_failed(self, logger, e);
        return py::none();
    }
    if (logger && streaming::logs_at(logger, 10)) {
        py::object suffix =
            tk::compare(handled, tk::integer<0>(), Py_GT)
                ? py::object(tk::concat({" ("_n, tk::str_of(handled), " processed)"_n}))
                : py::reinterpret_borrow<py::object>(""_n);
        streaming::log(logger, "debugPeriodic"_n, "PD stream callback triggered: %s%s"_n,
                       get(self, "address"_n), suffix);
    }
    return py::none();
}

py::object _streamProcessDataStopTime(py::handle self, py::handle, py::handle maxNumber,
                                      py::handle maxDurationSecs) {
    if (get(self, "_pdTimer"_n).is_none())
        tk::raise_pellisk<"HalvexException">(
            "Process data streaming not started. Please start first."_n);
    py::object sample = get(self, "_pdSampleTimeMs"_n);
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
    Py_ssize_t rows = tk::length(get(self, "_pdTable"_n));
    if (!tk::compare(count, zero, Py_GT) || tk::compare(py::int_(rows), count, Py_GE))
        return py::make_tuple(0, 0);
    return py::make_tuple(count, count_seconds(count, sample));
}

py::object streamProcessDataEstimatedTime(py::handle self, py::handle port, py::handle maxNumber,
                                          py::handle maxDurationSecs) {
    py::object pair =
        tk::call_method(self, "_streamProcessDataStopTime"_n, port, maxNumber, maxDurationSecs);
    return tk::steal(PySequence_GetItem(pair.ptr(), 1));
}

py::object streamProcessDataStop(py::handle self, py::handle port, py::handle maxNumber,
                                 py::handle maxDurationSecs) {
    py::object pair =
        tk::call_method(self, "_streamProcessDataStopTime"_n, port, maxNumber, maxDurationSecs);
    py::object count = tk::steal(PySequence_GetItem(pair.ptr(), 0));
    // The stream this stop ends; another stop (a disconnect, say) may end it first.
    py::object timer = get(self, "_pdTimer"_n);
    py::object table = get(self, "_pdTable"_n);
    py::object lock = get(self, "_threadLock"_n);
    // This thread holds _threadLock for callbacks: those of the last samples
    // of this stream, whose stop is under way here and ends it, or an event
    // callback, where the stop would wait for itself.
    if (py::object owner = tk::callback_owner(lock)) {
        if (streaming::Stopping::here(self))
            return table;
        tk::refuse_in_callback(owner);
    }
    // Called from the stream's own callback: the run in progress is the
    // last one, and nothing is waited for.
    bool own = streaming::TimerRun::of(self, timer) != nullptr;

    streaming::Steps steps;
    try {
        set(self, "_pdMaxNum"_n, count);
        if (!own && tk::truthy(count))
            wait_for_rows(self, timer, table, count);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    // The timer's last run may need _threadLock for its exchange: it is
    // cancelled and waited for before the lock is taken.
    if (get(self, "_pdTimer"_n).ptr() == timer.ptr())
        steps.run([&] {
            tk::call_method(timer, "cancel"_n);
            if (!own)
                wait_for_timer_thread(timer);
        });
    {
        tk::Hold hold(lock);
        // Stopped once: counters and event checking change only for the
        // stop that finds its stream still running.
        if (get(self, "_pdTimer"_n).ptr() == timer.ptr())
            steps.run([&] {
                tk::HeldForCallbacks held(lock, self);
                streaming::Stopping stopping(self);
                streaming::stop_sequence(self);
            });
    }
    steps.rethrow();
    return table;
}

py::object _stopPdStreamTimer(py::handle self) {
    tk::call_method(self, "_checkLock"_n);
    py::object timer = get(self, "_pdTimer"_n);
    bool timed = tk::truthy(get(self, "_pdTimedReading"_n));
    if (timer.is_none()) {
        if (!timed)
            tk::call_method(self, "streamProcessDataStopCmd"_n);
        return py::none();
    }
    py::object logger = api_logger();
    // Called from the timer's own run: it is the stream's last, nothing is
    // waited for or read after it.
    bool own = streaming::TimerRun::of(self, timer) != nullptr;
    streaming::Steps steps;
    try {
        streaming::log(logger, "debug"_n, "Stopping PD stream timer..."_n);
        tk::call_method(timer, "cancel"_n);
        if (!timed)
            tk::call_method(self, "streamProcessDataStopCmd"_n);
        if (!own)
            wait_for_timer_thread(timer);
        if (!timed && !own)
            tk::call_method(self, "readStreamProcessData"_n, Py_True);
    } catch (py::error_already_set& e) {
        steps.keep(e);
    }
    {
        // A run still writing ends its sample first; a later one drops it.
        tk::Hold hold(get(self, "_pdWriteLock"_n));
        set(self, "_pdTimer"_n, Py_None);
        set(self, "_pdIodd"_n, Py_None);
    }
    py::object file = get(self, "_pdFile"_n);
    if (!file.is_none())
        steps.run([&] {
            tk::call_method(file, "close"_n);
            set(self, "_pdFile"_n, Py_None);
            set(self, "_pdWriter"_n, Py_None);
        });
    if (!steps.failed())
        streaming::log(logger, "info"_n, "Stopped PD stream timer: %s (read %s values)"_n,
                       get(self, "address"_n), py::int_(tk::length(get(self, "_pdTable"_n))));
    steps.rethrow();
    return py::none();
}

py::object _pdStreamStopped(py::handle self) {
    streaming::Steps steps;
    steps.run([&] { tk::call_method(self, "_stopPlotUpdateTimer"_n); });
    steps.run([&] { streaming::add_to_counter("_numStreamingActive"_n, -1); });
    steps.run([&] {
        if (tk::truthy(get(self, "_pdPlot"_n)))
            streaming::add_to_counter("_numStreamPlottingActive"_n, -1);
    });
    steps.rethrow();
    return py::none();
}

}  // namespace IoddMasterDriver

}  // namespace velmora::korrin
