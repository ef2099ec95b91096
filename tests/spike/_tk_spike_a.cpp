// Spike classes for the toolkit tests: every kind of member and base.
#include "toolkit/toolkit.h"

namespace py = pybind11;
namespace tk = velmora::tk;
using namespace velmora::tk::literals;

namespace {

// The class is built member by member and closed by c.finish(), after its nested classes are in
// place. The lambdas receive self as a borrowed handle and keep their state in Python attributes,
// so Python code can read and replace it.
void define_spike(py::module_ m) {
    tk::Class c(m, "Spike", {}, "A spike.");
    c.attr("count", py::int_(0));
    // The default list is made once, while the class is being declared, not on each call.
    c.def("__init__", {"self", "value", tk::arg("scale") = 2, tk::arg("items") = py::list()},
          "Make a spike.",
          [](py::handle self, py::handle value, py::handle scale, py::handle items) {
              // Written to _value directly, so the type check of the value property does not
              // apply: Spike("x") is accepted, while setting value to "x" later raises TypeError.
              self.attr("_value") = value;
              self.attr("scale") = scale;
              self.attr("items") = items;
          });
    c.def("name", {"self"}, "Hook: the spike's name.", [](py::handle) { return py::str("spike"); });
    c.def("describe", {"self"}, "Describe through the name hook.",
          [](py::handle self) -> py::object {
              // name is looked up on self, so a subclass that overrides it changes the text.
              // Without an override a _value of 3 gives spike=3.
              return py::str("{}={}").format(self.attr("name")(), self.attr("_value"));
          });
    c.def("scaled", {"self"}, nullptr, [](py::handle self) -> py::object {
        // The py::object temporaries keep both operands alive until the C call returns.
        // PyNumber_Multiply hands back a new reference, so it is taken over and not counted again.
        return tk::steal(PyNumber_Multiply(py::object(self.attr("_value")).ptr(),
                                           py::object(self.attr("scale")).ptr()));
    });
    c.def("combine", {"self", "a", tk::arg("b") = 1}, nullptr,
          [](py::handle, py::handle a, py::handle b) {
              return tk::steal(PyNumber_Add(a.ptr(), b.ptr()));
          });
    // A static method is not told which class it was called on, so it fetches Spike by name:
    // called on a subclass it still makes a Spike. create below calls cls and makes an instance of
    // the subclass.
    c.def_static("make", {"value"}, "Static factory.",
                 [](py::handle value) { return tk::sysattr("_tk_spike_a", "Spike")(value); });
    c.def_class("create", {"cls", "value"}, "Class factory.",
                [](py::handle cls, py::handle value) { return cls(value); });
    c.def_class("bump", {"cls"}, nullptr, [](py::handle cls) {
        // Reading finds an inherited count, but assigning writes to cls itself. With Spike.count
        // at 2, the first bump on a subclass gives that subclass its own 3 and leaves Spike at 2.
        cls.attr("count") =
            tk::steal(PyNumber_Add(py::object(cls.attr("count")).ptr(), py::int_(1).ptr()));
        return cls.attr("count");
    });
    c.property(
        "value", "The value.", [](py::handle self) { return self.attr("_value"); },
        [](py::handle self, py::handle v) {
            if (!PyLong_Check(v.ptr()))
                tk::raise_builtin(PyExc_TypeError, "value must be integer");
            self.attr("_value") = v;
        });
    {
        tk::Class inner(c, "Inner", {}, "Nested class.");
        inner.def("hello", {"self"}, nullptr, [](py::handle) { return py::str("inner"); });
        inner.finish();
    }
    {
        py::object IntEnum = py::module_::import("enum").attr("IntEnum");
        tk::Class color(c, "Color", {IntEnum}, "Colours.");
        // An enum collects its members when the class is created, so they are declared before
        // finish(). label then reads the member's own name: RED gives red.
        color.attr("RED", py::int_(1));
        color.attr("GREEN", py::int_(2));
        color.def("label", {"self"}, nullptr,
                  [](py::handle self) { return self.attr("name").attr("lower")(); });
        color.finish();
    }
    c.finish();
}

void define_mixin(py::module_ m) {
    tk::Class c(m, "Mixin", {}, "Cooperative mixin.");
    c.def("__init__", {"self", tk::kwargs("kw")}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::dict kw) {
              // A class earlier in the method resolution order may have made the list already; a
              // new one would lose its entries.
              if (!py::hasattr(self, "trail"))
                  self.attr("trail") = py::list();
              self.attr("trail").attr("append")("Mixin");
              // Goes on to the next class in the order of self's type, with the keywords
              // unchanged. If that is object, leftover keywords raise TypeError.
              ctx.super(self).attr("__init__")(**kw);
          });
    c.finish();
}

void define_error(py::module_ m) {
    tk::Class c(m, "SpikeError", {PyExc_Exception}, "Spike error.");
    c.def("__init__", {"self", "message", tk::arg("code") = -1}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle message, py::handle code) {
              self.attr("message") = message;
              self.attr("code") = code;
              // Just the message reaches Exception, so args is (message,) and str() shows no code.
              ctx.super(self).attr("__init__")(message);
          });
    c.finish();
    tk::def(m, "fail", {"message"}, "Raise SpikeError.", [](py::handle message) {
        tk::raise(tk::sysattr("_tk_spike_a", "SpikeError"), message, 7);
    });
}

void define_bases(py::module_ m) {
    tk::Class d(m, "SpikeDict", {py::handle(reinterpret_cast<PyObject*>(&PyDict_Type))}, nullptr);
    d.def("total", {"self"}, nullptr, [](py::handle self) {
        return py::module_::import("builtins").attr("sum")(self.attr("values")());
    });
    d.finish();

    // prettytable is imported while this module loads, so without that package the whole module
    // fails to import.
    tk::Class t(m, "SpikeTable", {py::module_::import("prettytable").attr("PrettyTable")}, nullptr);
    t.def("__init__", {"self", "fields"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle fields) {
              ctx.super(self).attr("__init__")(fields);
          });
    t.finish();

    tk::Class timer(m, "SpikeTimer", {py::module_::import("threading").attr("Timer")}, nullptr);
    timer.def("__init__", {"self", "function"}, nullptr,
              [](tk::Ctx ctx, py::handle self, py::handle function) {
                  // The interval of 0.0 lets the function run as soon as the timer is started.
                  // Timer's own initialiser has to run, because a thread that was not initialised
                  // cannot be started.
                  ctx.super(self).attr("__init__")(0.0, function);
              });
    timer.finish();
}

py::object echo(py::handle, py::handle a) { return tk::borrow(a); }
py::object own(py::handle, py::handle a, py::handle b) { return py::make_tuple("Hooks", a, b); }

void define_hooks(py::module_ m) {
    tk::Class c(m, "Hooks", {}, "Hooks that C++ bodies call by name.");
    c.def("hook", {"self", "a", tk::arg("b") = 1}, "The hook.",
          [](py::handle, py::handle a, py::handle b) { return py::make_tuple("Hooks", a, b); });
    // b is left out, so its default applies and the plain hook answers ("Hooks", a, 1). An
    // override is found because the call goes by name.
    c.def("call_hook", {"self", "a"}, nullptr,
          [](py::handle self, py::handle a) { return tk::call_method(self, "hook"_n, a); });
    c.def("call_hook_kw", {"self", "a", "b"}, nullptr,
          [](py::handle self, py::handle a, py::handle b) {
              // b goes by keyword here, so an override has to call its parameter b too.
              return tk::call_method_kw<"b">(self, "hook"_n, {a}, {b});
          });
    c.def("echo", {"self", "a"}, nullptr, tk::Fn<&echo>{});
    // own() called by name at a C++ price: the body itself runs while nothing
    // overrides it; call_own_direct tells that path by its answer.
    c.def("own", {"self", "a", tk::arg("b") = 1}, "The hook.", tk::Fn<&own>{});
    c.def("call_own", {"self", "a", "b"}, nullptr, [](py::handle self, py::handle a, py::handle b) {
        // The name and the function have to be the pair given to c.def above; otherwise the direct
        // path would run another body than a call from Python.
        return tk::call_own<"own", &own>(self, a, b);
    });
    c.def("call_own_direct", {"self", "a"}, nullptr, [](py::handle self, py::handle a) {
        return tk::call_own_or<"own", &own>(
            self, [](py::handle, py::handle x) { return py::make_tuple("direct", x); }, a);
    });
    c.def("wide",
          {"self", "a", tk::arg("b") = py::none(), tk::arg("c") = py::none(),
           tk::arg("d") = py::none(), tk::arg("e") = py::none(), tk::arg("f") = py::none(),
           tk::arg("g") = py::none()},
          nullptr,
          [](py::handle, py::handle a, py::handle, py::handle, py::handle, py::handle, py::handle,
             py::handle) { return tk::borrow(a); });
    // n calls from C++ of echo(1) (how 0: the body itself, 1: by name) or of
    // wide(1, b..g) (2: by name with six keywords, 3: by name, positional), or
    // of own(1, 1) through tk::call_own (4).
    c.def("repeat", {"self", "n", "how"}, nullptr,
          [](py::handle self, py::handle n, py::handle how) {
              const long count = n.cast<long>(), mode = how.cast<long>();
              py::handle one = tk::integer<1>(), x = Py_None;
              for (long i = 0; i < count; ++i) {
                  switch (mode) {
                      case 0: echo(self, one); break;
                      case 1: tk::call_method(self, "echo"_n, one); break;
                      case 2:
                          tk::call_method_kw<"b", "c", "d", "e", "f", "g">(self, "wide"_n, {one},
                                                                           {x, x, x, x, x, x});
                          break;
                      case 4: tk::call_own<"own", &own>(self, one, one); break;
                      // Any mode without a case of its own ends up here, 3 included.
                      default: tk::call_method(self, "wide"_n, one, x, x, x, x, x, x);
                  }
              }
          });
    c.finish();
}

// Refuses a call while self.blocked is true.
void refuse_blocked(py::handle self) {
    // An object without the attribute counts as not blocked. Returning lets the call go on;
    // raising is what refuses it.
    py::object blocked = tk::optional_attr(self, "blocked");
    if (blocked && tk::truthy(blocked))
        tk::raise_builtin(PyExc_PermissionError, "blocked");
}

py::object guarded_run(py::handle self, py::handle x) {
    tk::call_method(self.attr("calls"), "append"_n, py::make_tuple("Guarded", x));
    return py::str("Guarded");
}

void define_guarded(py::module_ m) {
    tk::Class c(m, "Guarded", {}, "Runs a guard before run and arun.");
    // The guard raises before the body starts, so a refused call leaves no entry in calls.
    c.guard("run", &refuse_blocked).guard("arun", &refuse_blocked);
    c.def("__init__", {"self"}, nullptr, [](py::handle self) { self.attr("calls") = py::list(); });
    c.def("run", {"self", tk::arg("x") = 1}, "Run once.", tk::Fn<&guarded_run>{});
    c.def("arun", {"self", "x"}, nullptr, [](py::handle self, py::handle x) -> tk::Coro {
        // Recorded before the first suspension: the sleep(0) below gives the event loop one turn,
        // and other tasks can already see the entry then.
        tk::call_method(self.attr("calls"), "append"_n, py::make_tuple("arun", x));
        co_await tk::sysattr("asyncio", "sleep")(0);
        co_return py::str("arun");
    });
    // run called by name from C++ at a C++ price while nothing overrides it.
    c.def("run_own", {"self", "x"}, nullptr,
          [](py::handle self, py::handle x) { return tk::call_own<"run", &guarded_run>(self, x); });
    c.finish();

    // Relies on the calls list that Guarded.__init__ makes; an instance of RunMixin alone has
    // none, and run would raise AttributeError.
    tk::Class mixin(m, "RunMixin", {}, "Defines run beside Guarded.");
    mixin.def("run", {"self", tk::arg("x") = 1}, nullptr, [](py::handle self, py::handle x) {
        tk::call_method(self.attr("calls"), "append"_n, py::make_tuple("RunMixin", x));
        return py::str("RunMixin");
    });
    mixin.finish();

    // RunMixin comes first, so its run is found before that of Guarded, while __init__, arun and
    // run_own are inherited from Guarded. For run_own this counts as an override. Both bases are
    // read from the module and must be finished by then.
    tk::Class mixed(m, "Mixed", {m.attr("RunMixin"), m.attr("Guarded")}, "run of the mixin.");
    mixed.finish();
}

}  // namespace

VELMORA_MODULE(_tk_spike_a, m) {
    tk::def(m, "plain_paths", {}, "The shortcuts that are off.", [] { return tk::plain_paths(); });
    tk::def(m, "clocks", {}, "(tk::wall_time(), tk::monotonic())",
            [] { return py::make_tuple(tk::wall_time(), tk::monotonic()); });
    tk::def(m, "held", {"lock", "fn"}, "fn() with lock held by tk::Hold",
            [](py::handle lock, py::handle fn) {
                tk::Hold hold(lock);
                return tk::call(fn);
            });
    tk::def(m, "get", {"obj", "name"}, "tk::get(obj, name)",
            [](py::handle obj, py::handle name) { return tk::get(obj, name); });
    tk::def(m, "module_attr", {"module", "name"}, "tk::module_attr(module, name)",
            [](py::handle module, py::handle name) { return tk::module_attr(module, name); });
    tk::def(m, "add_stat", {"stat", "name", "value"}, nullptr,
            [](py::handle stat, py::handle name, py::handle value) {
                tk::add_stat(stat, name, value);
            });
    define_hooks(m);
    define_spike(m);
    define_mixin(m);
    define_error(m);
    define_bases(m);
    define_guarded(m);
    // A class whose guarded member is a static method: its declaration fails.
    tk::def(m, "guard_static", {}, nullptr, [] {
        // Declared inside the function, so the error comes when a test calls it and not while the
        // module is loading.
        tk::Class c(py::module_::import("_tk_spike_a"), "GuardedStatic", "GuardedStatic", {});
        c.guard("make", &refuse_blocked);
        c.def_static("make", {"x"}, nullptr, [](py::handle x) { return tk::borrow(x); });
        return c.finish();
    });
    // bind(1, 2, 3, 4, k=5, z=6) gives (1, 2, (3, 4), 5, {"z": 6}); bind(1) gives (1, 1, (), 3,
    // {}).
    tk::def(m, "bind",
            {"a", tk::arg("b") = 1, tk::varargs("args"), tk::kwonly("k") = 3, tk::kwargs("kwargs")},
            "Return what was bound.",
            [](py::handle a, py::handle b, py::tuple args, py::handle k, py::dict kwargs) {
                return py::make_tuple(a, b, args, k, kwargs);
            });
    tk::def(m, "add", {"a", "b"}, nullptr,
            [](py::handle a, py::handle b) { return tk::steal(PyNumber_Add(a.ptr(), b.ptr())); });
    // A keyword-only parameter may be required after one with a default: params(0, e=9) gives (0,
    // 1, 2, 3, 9), and leaving out e is an error.
    tk::def(m, "params",
            {"a", tk::arg("b") = 1, tk::arg("c") = 2, tk::kwonly("d") = 3, tk::kwonly("e")},
            "Return the arguments as bound.",
            [](py::handle a, py::handle b, py::handle c, py::handle d, py::handle e) {
                return py::make_tuple(a, b, c, d, e);
            });
    tk::def(m, "need_kw", {"a", tk::kwonly("k")}, nullptr,
            [](py::handle a, py::handle k) { return py::make_tuple(a, k); });
    // The return type is written out because a body that just throws would deduce void. pybind11's
    // standard translation turns std::out_of_range into IndexError.
    tk::def(m, "cpp_error", {}, nullptr,
            []() -> py::object { throw std::out_of_range("index out of range in C++"); });
    // A new function (a, b=1) on each call, its signature not made yet.
    tk::def(m, "make_function", {}, nullptr, []() {
        return tk::function("_tk_spike_a", "made", "made", {"a", tk::arg("b") = 1}, nullptr,
                            [](py::handle a, py::handle) { return tk::borrow(a); });
    });
    // fn(0, 1, ..., 19, k=True) and obj.take(0, ..., 19, k=True): more
    // arguments than a keyword call keeps on the stack.
    tk::def(m, "call_many", {"fn", "obj"}, nullptr, [](py::handle fn, py::handle obj) {
        // These objects own the numbers; args below holds bare handles, so n has to outlive both
        // calls.
        py::object n[20];
        for (int i = 0; i < 20; ++i)
            n[i] = py::int_(i);
        std::initializer_list<py::handle> args = {n[0],  n[1],  n[2],  n[3],  n[4],  n[5],  n[6],
                                                  n[7],  n[8],  n[9],  n[10], n[11], n[12], n[13],
                                                  n[14], n[15], n[16], n[17], n[18], n[19]};
        return py::make_tuple(tk::call_kw<"k">(fn, args, {Py_True}),
                              tk::call_method_kw<"k">(obj, "take"_n, args, {Py_True}));
    });
    // traceback.format_exc() while the error of hook() is handled.
    tk::def(m, "handled_text", {"hook"}, nullptr, [](py::handle hook) -> py::object {
        try {
            tk::call(hook);
        } catch (py::error_already_set& e) {
            // Catching the error in C++ has taken it out of the interpreter, so format_exc would
            // find nothing. handling makes it the current one for as long as it lives.
            tk::Handling handling(e);
            return tk::call(tk::sysattr("traceback", "format_exc"));
        }
        return py::none();
    });
    // The clean-up helpers around hook().
    tk::def(m, "quietly", {"hook"}, nullptr,
            [](py::handle hook) { tk::quietly([&] { tk::call(hook); }); });
    tk::def(m, "close_quietly", {"obj"}, nullptr, [](py::handle obj) { tk::close_quietly(obj); });
    tk::def(m, "holding", {"lock", "obj", "hook"}, nullptr,
            [](py::handle lock, py::handle obj, py::handle hook) {
                tk::Hold hold(lock);
                // Destroyed before hold, since locals go in reverse order: busy is set back while
                // the lock is still held.
                tk::ScopedAttr busy(obj, "busy"_n, Py_True, Py_False);
                return tk::call(hook);
            });
    // hook() while a lock the body acquired itself is held (released when it ends).
    tk::def(m, "holding_acquired", {"lock", "hook"}, nullptr, [](py::handle lock, py::handle hook) {
        tk::call_method(lock, "acquire"_n);
        // The acquired tag says that the lock is already taken. Acquiring a plain threading.Lock a
        // second time would block for ever.
        tk::Hold hold(lock, tk::Hold::acquired);
        return tk::call(hook);
    });
    // hook() in the handler of fail()'s error, the error kept only by the handler.
    tk::def(m, "caught", {"fail", "hook"}, nullptr,
            [](py::handle fail, py::handle hook) -> py::object {
                try {
                    tk::call(fail);
                } catch (py::error_already_set&) {
                    // Without a tk::Handling the interpreter is not told of the error, unlike in
                    // handling below; the C++ exception alone keeps it alive while hook() runs.
                    return tk::call(hook);
                }
                return py::none();
            });
    // hook() while the error of fail() is handled.
    tk::def(m, "handling", {"fail", "hook"}, nullptr,
            [](py::handle fail, py::handle hook) -> py::object {
                try {
                    tk::call(fail);
                } catch (py::error_already_set& e) {
                    tk::Handling handling(e);
                    // An error raised by hook() here gets the one from fail() as its __context__.
                    return tk::call(hook);
                }
                return py::none();
            });
    // A class made at call time from two bases and class keywords, with one
    // member A = 1: metaclass choice as in a class statement.
    tk::def(m, "make_class", {"first", "second", "kwds"}, nullptr,
            [](py::handle first, py::handle second, py::dict kwds) {
                tk::Class c(py::module_::import("_tk_spike_a"), "Made", {first, second}, nullptr,
                            kwds);
                c.attr("A", py::int_(1));
                return c.finish();
            });
}
