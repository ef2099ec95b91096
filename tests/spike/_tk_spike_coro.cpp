// Spike coroutines for the toolkit tests: every kind of coroutine member.
#include "toolkit/toolkit.h"

namespace py = pybind11;
namespace tk = velmora::tk;

namespace {

py::object asyncio(const char* name) { return tk::sysattr("asyncio", name); }

// Appends to a list when it goes out of scope: shows that C++ cleanup ran.
struct Trail {
    py::object log;
    const char* text;
    ~Trail() {
        try {
            log.attr("append")(text);
        } catch (...) {
        }
    }
};

py::object type_name(const py::error_already_set& e) { return e.type().attr("__name__"); }

void define_worker(py::module_ m) {
    tk::Class c(m, "Worker", {}, "Coroutine methods.");
    c.def("__init__", {"self"}, nullptr, [](py::handle self) { self.attr("log") = py::list(); });
    c.def("wait", {"self", "delay", tk::arg("value") = py::none()}, "Sleep, then return value.",
          [](py::handle, py::handle delay, py::handle value) -> tk::Coro {
              co_await asyncio("sleep")(delay);
              co_return value;
          });
    c.def("wait_for", {"self", "awaitable"}, "Return what awaitable gives.",
          [](py::handle, py::handle awaitable) -> tk::Coro { co_return co_await awaitable; });
    c.def("double", {"self", "x"}, nullptr, [](py::handle, py::handle x) -> tk::Coro {
        co_await asyncio("sleep")(0);
        co_return tk::steal(PyNumber_Add(x.ptr(), x.ptr()));
    });
    c.def("nested", {"self", "x"}, "Await the double hook.",
          [](py::handle self, py::handle x) -> tk::Coro {
              py::object twice = co_await self.attr("double")(x);
              co_return tk::steal(PyNumber_Add(twice.ptr(), py::int_(1).ptr()));
          });
    c.def("fail", {"self", "message"}, nullptr, [](py::handle, py::handle message) -> tk::Coro {
        co_await asyncio("sleep")(0);
        tk::raise(py::handle(PyExc_LookupError), message);
    });
    c.def("leak_stop", {"self"}, nullptr, [](py::handle) -> tk::Coro {
        co_await asyncio("sleep")(0);
        tk::raise(py::handle(PyExc_StopIteration), 5);
    });
    c.def("guarded", {"self", "awaitable"}, "Await under a guard that logs its cleanup.",
          [](py::handle self, py::handle awaitable) -> tk::Coro {
              Trail trail{self.attr("log"), "cleanup"};
              try {
                  co_await awaitable;
              } catch (py::error_already_set& e) {
                  self.attr("log").attr("append")(type_name(e));
                  throw;
              }
              co_return py::str("done");
          });
    c.def("catch_any", {"self", "awaitable"}, "Return the name of the error awaitable raised.",
          [](py::handle, py::handle awaitable) -> tk::Coro {
              py::object name = py::none();
              try {
                  co_await awaitable;
              } catch (py::error_already_set& e) {
                  name = type_name(e);
              }
              co_return name;
          });
    c.def("ignore_exit", {"self", "awaitable"}, "Keep awaiting after GeneratorExit.",
          [](py::handle, py::handle awaitable) -> tk::Coro {
              try {
                  co_await awaitable;
              } catch (py::error_already_set& e) {
                  if (!e.matches(PyExc_GeneratorExit))
                      throw;
              }
              co_await asyncio("sleep")(0);
              co_return py::none();
          });
    c.def_static("later", {"value"}, "Static coroutine.", [](py::handle value) -> tk::Coro {
        co_await asyncio("sleep")(0);
        co_return value;
    });
    c.def_class("build", {"cls", "value"}, "Class coroutine.",
                [](py::handle cls, py::handle value) -> tk::Coro {
                    co_await asyncio("sleep")(0);
                    co_return py::make_tuple(cls, value);
                });
    c.finish();

    py::object worker = m.attr("Worker");
    tk::Class d(m, "Derived", {worker}, "Overrides a coroutine hook.");
    d.def("double", {"self", "x"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle x) -> tk::Coro {
              py::object base = co_await ctx.super(self).attr("double")(x);
              co_return tk::steal(PyNumber_Multiply(base.ptr(), py::int_(10).ptr()));
          });
    d.finish();
}

}  // namespace

VELMORA_MODULE(_tk_spike_coro, m) {
    define_worker(m);
    tk::def(m, "ticks", {"n"}, "Yield to the loop n times, return n.",
            [](py::handle n) -> tk::Coro {
                for (long i = 0, end = n.cast<long>(); i < end; ++i)
                    co_await asyncio("sleep")(0);
                co_return n;
            });
}
