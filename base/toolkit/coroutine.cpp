// The coroutine object type: drives a C++ coroutine body the way the
// interpreter drives a Python coroutine (send/throw/close, delegation to the
// awaited iterator, StopIteration for the result).
#include "toolkit.h"

namespace velmora::tk {

namespace {

// A call starts as Created, alternates between Running and Suspended while it is driven, and ends
// as Finished. Throwing into or closing a Created coroutine goes straight to Finished without
// running the body. Running doubles as the lock against re-entry: send, throw and close all refuse
// it.
enum class State : unsigned char { Created, Suspended, Running, Finished };

// Frame and promise are set and cleared together, and both are null in state Finished. While the
// state is Suspended, await_iter is set; coro_throw relies on this and uses it without a null
// check. The arguments are stored in the object itself, so their address stays fixed for the body
// that refers to them.
struct CoroutineObject {
    PyObject_VAR_HEAD void* frame;            // coroutine_handle address; null once finished
    CoroPromise* promise;   // the frame's promise
    PyObject* fn;           // the function called (names, defining class)
    PyObject* await_iter;   // iterator the body is suspended on
    PyObject* weaklist;
    State state;
    PyObject* args[1];      // bound arguments, Py_SIZE of them; the body refers to them
};

struct WrapperObject {  // what __await__ returns
    PyObject_HEAD PyObject* coro;
};

// Modules share one instance of this struct through types(), so its layout must agree between all
// modules that use the same key.
struct Types {
    PyTypeObject* coroutine;
    PyTypeObject* wrapper;
};

// Declared early because co_am_await needs the wrapper type, while the definition needs
// create_types(), which in turn needs the slot functions.
const Types& types();

CoroutineObject* as_coro(PyObject* o) { return reinterpret_cast<CoroutineObject*>(o); }

// Valid only while the frame is not null, that is, before finish() has run.
std::coroutine_handle<> handle(CoroutineObject* c) {
    return std::coroutine_handle<>::from_address(c->frame);
}

// ------------------------------------------------------------ error helpers

// The pending error as a normalized exception instance carrying its traceback.
PyObject* fetch_exception() noexcept {
    // Clears the error indicator and returns a new reference, or null when no error was pending.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type)
        return nullptr;
    // The pending error may still be a class with a bare argument, such as ValueError with "x";
    // normalizing turns it into an instance, so that it can be stored in one pointer and raised
    // again later.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value)
        PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    if (!value)
        value = PyObject_CallNoArgs(PyExc_SystemError);
    return value;
}

// Makes an exception instance (reference stolen) the pending error.
void restore_exception(PyObject* exc) noexcept {
    // PyErr_Restore takes over all three references: the type needs a new one, exc gives up the
    // caller's, and PyException_GetTraceback already returns a new one.
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc))), exc,
                  PyException_GetTraceback(exc));
}

// The instance is built first because PyErr_SetObject with a bare value would unpack a tuple into
// constructor arguments: a result of (1, 2) would become StopIteration(1, 2), whose value is 1.
// Called with one argument, the exception keeps the whole tuple as its value.
void set_stop_iteration(PyObject* value) noexcept {  // value stolen
    if (value == Py_None) {
        PyErr_SetNone(PyExc_StopIteration);
    } else if (PyObject* e = PyObject_CallOneArg(PyExc_StopIteration, value)) {
        PyErr_SetObject(PyExc_StopIteration, e);
        Py_DECREF(e);
    }
    Py_DECREF(value);
}

// The value of a pending StopIteration (cleared), or nullptr when another error is pending.
PyObject* take_stop_value() noexcept {
    if (!PyErr_ExceptionMatches(PyExc_StopIteration))
        return nullptr;
    PyObject* exc = fetch_exception();
    // The value needs its own reference, since releasing the exception may free the object that
    // holds it.
    PyObject* value = Py_NewRef(reinterpret_cast<PyStopIterationObject*>(exc)->value);
    Py_DECREF(exc);
    return value;
}

// getattr(o, name) into *out, null when missing; -1 with the error set when the lookup fails.
int lookup(PyObject* o, PyObject* name, PyObject** out) {
    *out = PyObject_GetAttr(o, name);
    if (*out)
        return 1;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError))
        return -1;
    PyErr_Clear();
    return 0;
}

// ------------------------------------------------------------ the driver

// Ends the coroutine: destroys the frame (destructors of what the body holds)
// and drops the arguments. A pending error survives the destructors.
void finish(CoroutineObject* c) noexcept {
    // The fields are reset before any destructor runs, because destructors can execute Python code
    // that calls back into this object. Such a call finds a Finished coroutine with no frame, so
    // the frame is not destroyed twice.
    void* frame = std::exchange(c->frame, nullptr);
    c->promise = nullptr;
    c->state = State::Finished;
    PyObject *type, *value, *tb;
    // The pending error is set aside because destructors may run Python code, which must not start
    // with an error set and could overwrite it.
    PyErr_Fetch(&type, &value, &tb);
    Py_CLEAR(c->await_iter);
    if (frame)
        std::coroutine_handle<>::from_address(frame).destroy();
    // The arguments go after the frame, since locals and parameters in the frame may still use the
    // borrowed handles while they are destroyed.
    for (Py_ssize_t i = 0; i < Py_SIZE(c); ++i)
        Py_CLEAR(c->args[i]);
    PyErr_Restore(type, value, tb);
}

// Resumes the body with the result (value) or the exception (exc) of the await
// it waits on (both stolen, both null at the first start) and runs it until it
// waits on an iterator that yields, or ends. State is Running on entry.
PySendResult resume_body(CoroutineObject* c, PyObject* value, PyObject* exc, PyObject** out) {
    // Awaits that complete at once are handled by looping, not by returning to the caller. With
    // two awaits that finish immediately and a third that yields, a single send resumes the body
    // three times and returns only the value yielded by the third.
    for (;;) {
        // This reference points into the frame, so it must not be used after finish(c).
        CoroPromise& p = *c->promise;
        // Ownership passes to the promise; await_resume takes whichever of the two is set. At the
        // first start both are null and no await reads them.
        p.sent = value;
        p.thrown = exc;
        handle(c).resume();
        // The body suspends once more at its end (final_suspend), so the frame still exists here
        // and the promise can be read. Result and error are moved out first because finish()
        // destroys the promise with the frame.
        if (handle(c).done()) {
            PyObject* result = std::exchange(p.result, nullptr);
            PyObject* error = std::exchange(p.error, nullptr);
            finish(c);
            if (error) {
                // Both can be set: a destructor that throws after co_return has stored its value
                // leaves a result and an error. The error wins.
                Py_XDECREF(result);
                if (PyErr_GivenExceptionMatches(error, PyExc_StopIteration)) {
                    // As for Python coroutines: StopIteration must not leak out as a result.
                    PyObject* rt = PyObject_CallFunction(PyExc_RuntimeError, "s",
                                                         "coroutine raised StopIteration");
                    if (!rt) {
                        Py_DECREF(error);
                        return PYGEN_ERROR;
                    }
                    // Cause and context each take over a reference, so one is added for the first
                    // and the original is given to the second.
                    PyException_SetCause(rt, Py_NewRef(error));
                    PyException_SetContext(rt, error);
                    error = rt;
                }
                restore_exception(error);
                return PYGEN_ERROR;
            }
            *out = result ? result : Py_NewRef(Py_None);
            return PYGEN_RETURN;
        }
        // Suspended at an await: take its first step here.
        PyObject* iter = std::exchange(p.awaiting, nullptr);
        PyObject* r = nullptr;
        // The state is still Running during this step. A body that awaits its own coroutine object
        // therefore gets "coroutine already executing" raised at that await, not endless
        // recursion.
        switch (PyIter_Send(iter, Py_None, &r)) {
            case PYGEN_NEXT:
                // The reference to the iterator moves into the object, so this path returns
                // without reaching the release below the switch.
                c->await_iter = iter;
                c->state = State::Suspended;
                *out = r;
                return PYGEN_NEXT;
            case PYGEN_RETURN:
                value = r;
                exc = nullptr;
                break;
            case PYGEN_ERROR:
                value = nullptr;
                // The error is not returned to the caller but raised inside the body at the await
                // on the next round, where the body may catch it and go on.
                exc = fetch_exception();
                break;
        }
        Py_DECREF(iter);
    }
}

// Guards the entry points against use from within the body or from the iterator it is waiting on;
// the frame is then still active on the C++ stack and can be neither resumed nor destroyed.
bool check_not_running(CoroutineObject* c) {
    if (c->state != State::Running)
        return true;
    PyErr_SetString(PyExc_ValueError, "coroutine already executing");
    return false;
}

// Shared by the send method, the __await__ wrapper and the am_send slots. PYGEN_RETURN hands over
// the result directly in out, and each caller decides whether it has to travel in a StopIteration.
PySendResult coro_send_ex(CoroutineObject* c, PyObject* arg, PyObject** out) {
    if (!check_not_running(c))
        return PYGEN_ERROR;
    if (c->state == State::Finished) {
        PyErr_SetString(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
        return PYGEN_ERROR;
    }
    // Before the first await there is no expression in the body that could receive a value, so
    // only None may start it.
    if (c->state == State::Created && arg != Py_None) {
        PyErr_SetString(PyExc_TypeError, "can't send non-None value to a just-started coroutine");
        return PYGEN_ERROR;
    }
    Py_INCREF(c);  // the body may drop the last other reference
    c->state = State::Running;
    PySendResult res;
    if (PyObject* iter = c->await_iter) {
        PyObject* r = nullptr;
        // While an await is pending the body is not touched: the value goes straight to the inner
        // iterator, and a yielded value comes straight back. The body resumes only when the
        // iterator returns or raises.
        res = PyIter_Send(iter, arg, &r);
        if (res == PYGEN_NEXT) {
            c->state = State::Suspended;
            *out = r;
        } else {
            // The iterator is finished, so it is dropped before the body continues; the body may
            // reach another await, which stores its own iterator in this field.
            Py_CLEAR(c->await_iter);
            res = res == PYGEN_RETURN ? resume_body(c, r, nullptr, out)
                                      : resume_body(c, nullptr, fetch_exception(), out);
        }
    } else {
        res = resume_body(c, nullptr, nullptr, out);
    }
    Py_DECREF(c);
    return res;
}

// Closes the iterator an await delegates to; returns false with the error set when that fails.
bool close_iter(PyObject* iter) {
    // A missing close method counts as success. If the lookup fails with something other than
    // AttributeError, that error is only reported as unraisable and closing goes on as if there
    // were no method.
    PyObject* meth = nullptr;
    if (lookup(iter, "close"_n.ptr(), &meth) < 0)
        PyErr_WriteUnraisable(iter);
    if (!meth)
        return true;
    PyObject* r = PyObject_CallNoArgs(meth);
    Py_DECREF(meth);
    if (!r)
        return false;
    Py_DECREF(r);
    return true;
}

// throw(exc): exc (stolen) is raised at the point where the coroutine waits.
PyObject* coro_throw(CoroutineObject* c, PyObject* exc) {
    if (!check_not_running(c)) {
        Py_DECREF(exc);
        return nullptr;
    }
    if (c->state == State::Finished) {
        Py_DECREF(exc);
        PyErr_SetString(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
        return nullptr;
    }
    if (c->state == State::Created) {
        // Raised before the body's first statement: the body never runs.
        finish(c);
        restore_exception(exc);
        return nullptr;
    }
    // As in coro_send_ex, this reference keeps the object alive while the inner iterator and the
    // body run code that may release it.
    Py_INCREF(c);
    c->state = State::Running;
    PyObject* out = nullptr;
    PySendResult res;
    // Taken out of the object, so each path below must either put the iterator back or release it.
    PyObject* iter = std::exchange(c->await_iter, nullptr);
    if (PyErr_GivenExceptionMatches(exc, PyExc_GeneratorExit)) {
        // Close the inner iterator first; an error doing so replaces GeneratorExit.
        if (!close_iter(iter)) {
            Py_DECREF(exc);
            // The body then sees the error from close() at its await, in place of GeneratorExit.
            exc = fetch_exception();
        }
        Py_DECREF(iter);
        res = resume_body(c, nullptr, exc, &out);
    } else {
        PyObject* meth = nullptr;
        if (lookup(iter, "throw"_n.ptr(), &meth) < 0) {
            Py_DECREF(iter);
            Py_DECREF(exc);
            res = resume_body(c, nullptr, fetch_exception(), &out);
        } else if (!meth) {
            // An iterator without a throw method cannot handle the exception, so it is abandoned
            // and the body gets the exception itself.
            Py_DECREF(iter);
            res = resume_body(c, nullptr, exc, &out);
        } else {
            // Three outcomes follow: a yielded value leaves the coroutine suspended on the same
            // iterator, StopIteration supplies the result of the await, and any other error is
            // raised in the body.
            PyObject* r = PyObject_CallOneArg(meth, exc);
            Py_DECREF(meth);
            Py_DECREF(exc);
            if (r) {  // the inner iterator handled it and yielded: still waiting on it
                c->await_iter = iter;
                c->state = State::Suspended;
                Py_DECREF(c);
                return r;
            }
            Py_DECREF(iter);
            if (PyObject* value = take_stop_value())
                res = resume_body(c, value, nullptr, &out);
            else
                res = resume_body(c, nullptr, fetch_exception(), &out);
        }
    }
    Py_DECREF(c);
    // This serves a Python-level throw(), which has no other way to return a result: a body that
    // catches the exception and returns 5 ends here as StopIteration with value 5.
    if (res == PYGEN_RETURN) {
        set_stop_iteration(out);
        return nullptr;
    }
    return res == PYGEN_NEXT ? out : nullptr;
}

PyObject* coro_close(CoroutineObject* c) {
    if (c->state == State::Finished)
        Py_RETURN_NONE;
    if (!check_not_running(c))
        return nullptr;
    // No statement of the body has run, so there is nothing to unwind and no GeneratorExit to
    // deliver; destroying the frame is enough.
    if (c->state == State::Created) {
        finish(c);
        Py_RETURN_NONE;
    }
    PyObject* exc = PyObject_CallNoArgs(PyExc_GeneratorExit);
    if (!exc)
        return nullptr;
    // A value here means the body caught GeneratorExit and awaited something that yielded. The
    // coroutine stays suspended, and the caller is told by the RuntimeError.
    if (PyObject* r = coro_throw(c, exc)) {
        Py_DECREF(r);
        PyErr_SetString(PyExc_RuntimeError, "coroutine ignored GeneratorExit");
        return nullptr;
    }
    // Both are a normal end: StopIteration when the body caught GeneratorExit and returned,
    // GeneratorExit when it let the exception through. Other errors propagate to the caller of
    // close().
    if (PyErr_ExceptionMatches(PyExc_StopIteration) ||
        PyErr_ExceptionMatches(PyExc_GeneratorExit)) {
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    return nullptr;
}

// The exception throw(typ[, val[, tb]]) raises, as the interpreter builds it.
PyObject* thrown_exception(PyObject* const* args, Py_ssize_t nargs) {
    if (nargs < 1 || nargs > 3) {
        PyErr_Format(PyExc_TypeError,
                     nargs < 1 ? "throw expected at least 1 argument, got %zd"
                               : "throw expected at most 3 arguments, got %zd",
                     nargs);
        return nullptr;
    }
    PyObject* typ = args[0];
    // None counts as not given, so throw(ValueError, None, None) behaves like throw(ValueError).
    PyObject* val = nargs > 1 && args[1] != Py_None ? args[1] : nullptr;
    PyObject* tb = nargs > 2 && args[2] != Py_None ? args[2] : nullptr;
    if (tb && !PyTraceBack_Check(tb)) {
        PyErr_SetString(PyExc_TypeError, "throw() third argument must be a traceback object");
        return nullptr;
    }
    if (PyExceptionClass_Check(typ)) {
        // Setting the class and value as the pending error and fetching them back lets the
        // interpreter build the instance: throw(ValueError, "x") gives ValueError("x"). If the
        // constructor itself raises, that exception is the one thrown.
        PyErr_Restore(Py_NewRef(typ), Py_XNewRef(val), Py_XNewRef(tb));
        return fetch_exception();
    }
    if (PyExceptionInstance_Check(typ)) {
        if (val) {
            PyErr_SetString(PyExc_TypeError, "instance exception may not have a separate value");
            return nullptr;
        }
        if (tb && PyException_SetTraceback(typ, tb) < 0)
            return nullptr;
        return Py_NewRef(typ);
    }
    PyErr_Format(PyExc_TypeError,
                 "exceptions must be classes or instances deriving from BaseException, not %s",
                 Py_TYPE(typ)->tp_name);
    return nullptr;
}

// send(arg) as a method: the result of a return travels in StopIteration.
PyObject* send_method(CoroutineObject* c, PyObject* arg) {
    PyObject* out = nullptr;
    PySendResult res = coro_send_ex(c, arg, &out);
    if (res == PYGEN_NEXT)
        return out;
    if (res == PYGEN_RETURN)
        set_stop_iteration(out);
    return nullptr;
}

// ------------------------------------------------------------ coroutine type

PyObject* co_send(PyObject* self, PyObject* arg) { return send_method(as_coro(self), arg); }

PyObject* co_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyObject* exc = thrown_exception(args, nargs);
    return exc ? coro_throw(as_coro(self), exc) : nullptr;
}

PyObject* co_close(PyObject* self, PyObject*) { return coro_close(as_coro(self)); }

PySendResult co_am_send(PyObject* self, PyObject* arg, PyObject** out) {
    return coro_send_ex(as_coro(self), arg, out);
}

PyObject* co_am_await(PyObject* self) {
    auto* w = PyObject_GC_New(WrapperObject, types().wrapper);
    if (!w)
        return nullptr;
    // The field must be filled before tracking, since the collector may traverse the wrapper from
    // then on.
    w->coro = Py_NewRef(self);
    PyObject_GC_Track(w);
    return reinterpret_cast<PyObject*>(w);
}

PyObject* co_get_name(PyObject* self, void*) {
    return PyObject_GetAttr(as_coro(self)->fn, "__name__"_n.ptr());
}

PyObject* co_get_qualname(PyObject* self, void*) {
    return PyObject_GetAttr(as_coro(self)->fn, "__qualname__"_n.ptr());
}

PyObject* co_get_running(PyObject* self, void*) {
    return PyBool_FromLong(as_coro(self)->state == State::Running);
}

PyObject* co_get_await(PyObject* self, void*) {
    // Null also while the body itself is running, in which case None is reported.
    PyObject* it = as_coro(self)->await_iter;
    return Py_NewRef(it ? it : Py_None);
}

PyObject* co_repr(PyObject* self) {
    PyObject* q = co_get_qualname(self, nullptr);
    if (!q)
        return nullptr;
    PyObject* r = PyUnicode_FromFormat("<coroutine object %S at %p>", q, self);
    Py_DECREF(q);
    return r;
}

// Only references held by the object itself are visited. Those in the promise are not reported to
// the collector, nor are the body's locals.
int co_traverse(PyObject* self, visitproc visit, void* arg) {
    CoroutineObject* c = as_coro(self);
    Py_VISIT(c->fn);
    Py_VISIT(c->await_iter);
    for (Py_ssize_t i = 0; i < Py_SIZE(c); ++i)
        Py_VISIT(c->args[i]);
    return 0;
}

int co_clear(PyObject* self) {
    // A running body is still on the C++ stack and using its frame and arguments, so it is left
    // alone.
    CoroutineObject* c = as_coro(self);
    if (c->state != State::Running)
        finish(c);  // destructors of a frame left suspended run here
    return 0;
}

// A suspended coroutine that goes away is closed first, as Python does.
void co_finalize(PyObject* self) {
    CoroutineObject* c = as_coro(self);
    // Only a Suspended body has statements waiting to be unwound by GeneratorExit. Created and
    // Finished objects are left to co_dealloc.
    if (c->state != State::Suspended)
        return;
    PyObject *type, *value, *tb;
    // An object can be released while an exception is in flight; that exception must survive the
    // close.
    PyErr_Fetch(&type, &value, &tb);
    if (PyObject* r = coro_close(c))
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(self);
    PyErr_Restore(type, value, tb);
}

void co_dealloc(PyObject* self) {
    CoroutineObject* c = as_coro(self);
    PyObject_GC_UnTrack(self);
    if (c->weaklist)
        PyObject_ClearWeakRefs(self);
    // The finalizer runs arbitrary Python code and may bring the object back, so it is tracked
    // again meanwhile and untracked only once it is certain to die.
    PyObject_GC_Track(self);
    if (PyObject_CallFinalizerFromDealloc(self) < 0)
        return;  // resurrected
    PyObject_GC_UnTrack(self);
    if (c->state != State::Running)
        finish(c);
    Py_CLEAR(c->fn);
    PyObject_GC_Del(self);
}

// METH_FASTCALL functions take a third parameter, so throw is cast through a plain function
// pointer to fit the table; the flag tells the interpreter which signature to call.
PyMethodDef co_methods[] = {
    {"send", co_send, METH_O,
     "send(arg) -> send 'arg' into coroutine,\nreturn next iterated value or raise StopIteration."},
    {"throw", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(co_throw)), METH_FASTCALL,
     "throw(value)\nthrow(type[,value[,traceback]])\n\nRaise exception in coroutine, return next "
     "iterated value or raise StopIteration."},
    {"close", co_close, METH_NOARGS, "close() -> raise GeneratorExit inside coroutine."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef co_getset[] = {
    {"__name__", co_get_name, nullptr, nullptr, nullptr},
    {"__qualname__", co_get_qualname, nullptr, nullptr, nullptr},
    {"cr_running", co_get_running, nullptr, nullptr, nullptr},
    {"cr_await", co_get_await, nullptr, "object being awaited on, or None", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The slots are am_await, am_aiter, am_anext and am_send, in that order. The wrapper's table
// leaves am_await empty because it is an iterator and not itself awaitable.
PyAsyncMethods co_async = {co_am_await, nullptr, nullptr, co_am_send};

// ------------------------------------------------------------ __await__ iterator

CoroutineObject* wrapped(PyObject* self) {
    return as_coro(reinterpret_cast<WrapperObject*>(self)->coro);
}

PyObject* wr_next(PyObject* self) {
    PyObject* out = nullptr;
    PySendResult res = coro_send_ex(wrapped(self), Py_None, &out);
    if (res == PYGEN_RETURN) {
        // Returning null with no error set is how tp_iternext reports the end of iteration, so a
        // None result needs no exception object.
        if (out == Py_None) {  // plain end of iteration
            Py_DECREF(out);
            return nullptr;
        }
        set_stop_iteration(out);
        return nullptr;
    }
    return res == PYGEN_NEXT ? out : nullptr;
}

PyObject* wr_send(PyObject* self, PyObject* arg) { return send_method(wrapped(self), arg); }

PyObject* wr_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyObject* exc = thrown_exception(args, nargs);
    return exc ? coro_throw(wrapped(self), exc) : nullptr;
}

PyObject* wr_close(PyObject* self, PyObject*) { return coro_close(wrapped(self)); }

PySendResult wr_am_send(PyObject* self, PyObject* arg, PyObject** out) {
    return coro_send_ex(wrapped(self), arg, out);
}

int wr_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(reinterpret_cast<WrapperObject*>(self)->coro);
    return 0;
}

void wr_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    Py_CLEAR(reinterpret_cast<WrapperObject*>(self)->coro);
    PyObject_GC_Del(self);
}

PyMethodDef wr_methods[] = {
    {"send", wr_send, METH_O, nullptr},
    {"throw", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(wr_throw)), METH_FASTCALL,
     nullptr},
    {"close", wr_close, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyAsyncMethods wr_async = {nullptr, nullptr, nullptr, wr_am_send};

Types create_types() {
    static PyTypeObject coro = {PyVarObject_HEAD_INIT(nullptr, 0)};
    coro.tp_name = "velmora.base.coroutine";
    // The fixed part ends where args begins, and tp_itemsize adds one pointer per argument: with
    // 8-byte pointers, three arguments add 24 bytes. With none, args[0] lies outside the object
    // and must not be touched.
    coro.tp_basicsize = offsetof(CoroutineObject, args);
    coro.tp_itemsize = sizeof(PyObject*);
    coro.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    coro.tp_doc = "Coroutine whose body is C++.";
    coro.tp_as_async = &co_async;
    coro.tp_repr = co_repr;
    coro.tp_traverse = co_traverse;
    coro.tp_clear = co_clear;
    coro.tp_finalize = co_finalize;
    coro.tp_dealloc = co_dealloc;
    coro.tp_methods = co_methods;
    coro.tp_getset = co_getset;
    coro.tp_weaklistoffset = offsetof(CoroutineObject, weaklist);
    if (PyType_Ready(&coro) < 0)
        throw py::error_already_set();

    static PyTypeObject wrapper = {PyVarObject_HEAD_INIT(nullptr, 0)};
    wrapper.tp_name = "velmora.base.coroutine_wrapper";
    wrapper.tp_basicsize = sizeof(WrapperObject);
    wrapper.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    wrapper.tp_doc = "Iterator over a coroutine's awaits.";
    wrapper.tp_as_async = &wr_async;
    wrapper.tp_iter = PyObject_SelfIter;
    wrapper.tp_iternext = wr_next;
    wrapper.tp_traverse = wr_traverse;
    wrapper.tp_dealloc = wr_dealloc;
    wrapper.tp_methods = wr_methods;
    if (PyType_Ready(&wrapper) < 0)
        throw py::error_already_set();

    // Registration makes isinstance checks against collections.abc.Coroutine succeed, which is how
    // asyncio recognizes coroutine objects that are not the interpreter's own type.
    py::module_::import("collections.abc")
        .attr("Coroutine")
        .attr("register")(py::handle(reinterpret_cast<PyObject*>(&coro)));
    return {&coro, &wrapper};
}

const Types& types() {
    // One pair of types for the whole process, shared by every module built with the toolkit.
    static const Types shared = [] {
        // The first module to get here creates the types and later ones reuse them, casting the
        // objects to their own CoroutineObject. A change to the layout of CoroutineObject,
        // WrapperObject, CoroPromise or Types therefore needs a new key.
        const char* key = "velmora.toolkit.coroutine_types.v1";
        auto* t = static_cast<Types*>(py::get_shared_data(key));
        if (!t) {
            // Never freed, as other modules may hold the pointer for the rest of the process.
            t = new Types(create_types());
            py::set_shared_data(key, t);
        }
        return *t;
    }();
    return shared;
}

}  // namespace

// ------------------------------------------------------------ public entry points

CoroPromise::~CoroPromise() {
    // Runs when the frame is destroyed. After a normal end the driver has already taken result and
    // error, so these are null; a body dropped midway may leave some of the fields set.
    Py_XDECREF(sent);
    Py_XDECREF(thrown);
    Py_XDECREF(awaiting);
    Py_XDECREF(result);
    Py_XDECREF(error);
}

void CoroPromise::unhandled_exception() {
    translate_active_exception();  // a forced unwind passes on, out of resume()
    // The Python error moves into the promise so that none is pending when resume() returns;
    // resume_body picks it up from there.
    Py_XSETREF(error, fetch_exception());
}

PyTypeObject* coroutine_type() { return types().coroutine; }

PyObject* start_coroutine(PyObject* fn, PyObject* const* args, std::size_t n, CoroStart start) {
    PyTypeObject* tp;
    try {
        tp = coroutine_type();
    } catch (...) {
        pass_forced_unwind();
        return translate_active_exception();
    }
    auto* c = PyObject_GC_NewVar(CoroutineObject, tp, static_cast<Py_ssize_t>(n));
    if (!c)
        return nullptr;
    c->frame = nullptr;
    c->promise = nullptr;
    c->fn = Py_NewRef(fn);
    c->await_iter = nullptr;
    c->weaklist = nullptr;
    // Until a frame exists the object counts as Finished. If start() throws, the release below
    // then finds nothing to close or destroy and just drops the arguments and the function.
    c->state = State::Finished;
    for (std::size_t i = 0; i < n; ++i)
        c->args[i] = Py_NewRef(args[i]);
    // From here on the collector may traverse the object, so all fields and arguments are filled
    // in beforehand.
    PyObject_GC_Track(c);
    PyObject* self = reinterpret_cast<PyObject*>(c);
    try {
        // The body gets the object's own array, not the caller's, because it outlives this call.
        // release() hands the frame over from the Coro, whose destructor would otherwise destroy
        // it.
        std::coroutine_handle<CoroPromise> h = start(fn, c->args).release();
        c->frame = h.address();
        c->promise = &h.promise();
        c->state = State::Created;
    } catch (...) {
        pass_forced_unwind();
        Py_DECREF(self);
        return translate_active_exception();
    }
    return self;
}

py::object detail::await_iter(py::handle awaitable) {
    PyObject* o = awaitable.ptr();
    PyTypeObject* tp = Py_TYPE(o);
    // Our own coroutines serve directly as the iterator, without a wrapper, as native coroutines
    // do below.
    if (tp == types().coroutine) {
        // Two awaiting bodies would otherwise both send into the same coroutine. A Finished one
        // passes this check and raises its error at the first step.
        if (as_coro(o)->await_iter) {
            PyErr_SetString(PyExc_RuntimeError, "coroutine is being awaited already");
            throw py::error_already_set();
        }
        return py::reinterpret_borrow<py::object>(o);
    }
    if (PyCoro_CheckExact(o))
        return py::reinterpret_borrow<py::object>(o);
    if (PyGen_CheckExact(o)) {  // a @types.coroutine generator
        py::int_ flags = awaitable.attr("gi_code").attr("co_flags");
        // Plain generators lack this flag; they fall through and are rejected below for having no
        // am_await slot.
        if (flags.cast<long>() & CO_ITERABLE_COROUTINE)
            return py::reinterpret_borrow<py::object>(o);
    }
    unaryfunc getter = tp->tp_as_async ? tp->tp_as_async->am_await : nullptr;
    if (!getter) {
        PyErr_Format(PyExc_TypeError, "object %.100s can't be used in 'await' expression",
                     tp->tp_name);
        throw py::error_already_set();
    }
    py::object it = steal(getter(o));
    // A coroutine is awaitable but not an iterator, so __await__ may not return one, even though a
    // coroutine awaited directly is accepted above.
    if (PyCoro_CheckExact(it.ptr()) || Py_TYPE(it.ptr()) == types().coroutine) {
        PyErr_SetString(PyExc_TypeError, "__await__() returned a coroutine");
        throw py::error_already_set();
    }
    if (!PyIter_Check(it.ptr())) {
        PyErr_Format(PyExc_TypeError, "__await__() returned non-iterator of type '%.100s'",
                     Py_TYPE(it.ptr())->tp_name);
        throw py::error_already_set();
    }
    return it;
}

void detail::throw_exception(PyObject* exc) {
    // error_already_set takes its content from the pending error, so the exception has to be made
    // pending first.
    restore_exception(exc);
    throw py::error_already_set();
}

}  // namespace velmora::tk
