// Coroutine functions of the class toolkit (included by toolkit.h).
//
// A body declared to return tk::Coro is a C++20 coroutine. Calling the function
// binds the arguments and returns a coroutine object ("velmora.base.coroutine")
// that asyncio drives like a Python coroutine: send/throw/close/__await__. In
// the body, `co_await awaitable` awaits any Python awaitable by delegating to
// its __await__ iterator (yield-from semantics) and gives its result as a
// py::object; an exception raised at the await (CancelledError included)
// arrives as py::error_already_set. `co_return value;` ends every path.
//
//   c.def("wait", {"self", "delay"}, nullptr,
//         [](py::handle self, py::handle delay) -> tk::Coro {
//             co_await tk::sysattr("asyncio", "sleep")(delay);
//             co_return self.attr("value");
//         });
//
// The coroutine object owns the arguments for its whole life, so py::handle
// parameters stay valid across suspensions (and the cycle collector sees
// them); objects the body keeps in its own locals are invisible to it.
#pragma once

#include <pybind11/pybind11.h>

#include <coroutine>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace velmora::tk {

namespace py = pybind11;

class Coro;

namespace detail {

// The iterator that `await awaitable` delegates to, with the interpreter's checks.
py::object await_iter(py::handle awaitable);

// Raises an exception instance (reference stolen) as py::error_already_set.
[[noreturn]] void throw_exception(PyObject* exc);

}  // namespace detail

// State shared between a coroutine body and the object that drives it.
// All fields are owned references, touched with the GIL held.
struct CoroPromise {
    PyObject* sent = nullptr;      // result of the await being resumed
    PyObject* thrown = nullptr;    // or the exception raised there
    PyObject* awaiting = nullptr;  // iterator the body suspended on, taken by the driver
    PyObject* result = nullptr;    // co_return value
    PyObject* error = nullptr;     // exception that ended the body

    CoroPromise() = default;
    CoroPromise(const CoroPromise&) = delete;
    CoroPromise& operator=(const CoroPromise&) = delete;
    ~CoroPromise();

    Coro get_return_object() noexcept;
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_always final_suspend() const noexcept { return {}; }
    void unhandled_exception();

    template <class T>
    void return_value(T&& value) {
        using B = std::remove_cvref_t<T>;
        py::object v;
        if constexpr (std::is_base_of_v<py::handle, B>)
            v = py::reinterpret_borrow<py::object>(value);
        else if constexpr (std::is_convertible_v<T, py::object>)
            v = std::forward<T>(value);
        else
            v = py::cast(std::forward<T>(value));
        Py_XSETREF(result, v.release().ptr());
    }

    struct Awaiter {
        CoroPromise* promise;
        PyObject* iter;  // handed to the promise at suspension

        Awaiter(CoroPromise* p, PyObject* it) noexcept : promise(p), iter(it) {}
        Awaiter(Awaiter&& o) noexcept : promise(o.promise), iter(std::exchange(o.iter, nullptr)) {}
        Awaiter(const Awaiter&) = delete;
        ~Awaiter() { Py_XDECREF(iter); }

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) noexcept {
            promise->awaiting = std::exchange(iter, nullptr);
        }
        py::object await_resume() {
            if (PyObject* exc = std::exchange(promise->thrown, nullptr))
                detail::throw_exception(exc);
            return py::reinterpret_steal<py::object>(std::exchange(promise->sent, nullptr));
        }
    };

    // Only Python awaitables can be awaited in a body.
    template <class A>
    Awaiter await_transform(A&& awaitable) {
        if constexpr (std::is_base_of_v<py::handle, std::remove_cvref_t<A>>) {
            return Awaiter(this, detail::await_iter(awaitable).release().ptr());
        } else {
            py::object o = std::forward<A>(awaitable);
            return Awaiter(this, detail::await_iter(o).release().ptr());
        }
    }
};

// Return type of a coroutine body; owns the frame until the coroutine object takes it.
class [[nodiscard]] Coro {
public:
    using promise_type = CoroPromise;

    Coro(Coro&& o) noexcept : frame_(std::exchange(o.frame_, {})) {}
    Coro(const Coro&) = delete;
    ~Coro() {
        if (frame_)
            frame_.destroy();
    }
    std::coroutine_handle<CoroPromise> release() noexcept { return std::exchange(frame_, {}); }

private:
    friend struct CoroPromise;
    explicit Coro(std::coroutine_handle<CoroPromise> frame) noexcept : frame_(frame) {}
    std::coroutine_handle<CoroPromise> frame_;
};

inline Coro CoroPromise::get_return_object() noexcept {
    return Coro(std::coroutine_handle<CoroPromise>::from_promise(*this));
}

// Makes the coroutine object for a call: it takes references to the n bound
// arguments, then `start` creates the (suspended) body frame over them.
// Returns a new reference, or nullptr with the error set.
using CoroStart = Coro (*)(PyObject* fn, PyObject* const* args);
PyObject* start_coroutine(PyObject* fn, PyObject* const* args, std::size_t n, CoroStart start);

// The coroutine object type (one per process).
PyTypeObject* coroutine_type();

}  // namespace velmora::tk
