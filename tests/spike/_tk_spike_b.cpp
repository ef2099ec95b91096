// A second module whose class derives from classes of the first.
#include "toolkit/toolkit.h"

namespace py = pybind11;
namespace tk = velmora::tk;

VELMORA_MODULE(_tk_spike_b, m) {
    py::module_ a = py::module_::import("_tk_spike_a");
    tk::Class c(m, "Derived", {a.attr("Mixin"), a.attr("Spike")}, "Derived across modules.");
    c.def("__init__", {"self", "value"}, nullptr,
          [](tk::Ctx ctx, py::handle self, py::handle value) {
              self.attr("trail") = py::list();
              self.attr("trail").attr("append")("Derived");
              ctx.super(self).attr("__init__")(py::arg("value") = value, py::arg("scale") = 10);
          });
    c.def("name", {"self"}, nullptr, [](tk::Ctx ctx, py::handle self) {
        return py::str("derived/") + ctx.super(self).attr("name")();
    });
    c.finish();

    tk::Class g(m, "GuardedDerived", {a.attr("Guarded")}, "Overrides a guarded member.");
    g.def("run", {"self", tk::arg("x") = 1}, nullptr, [](py::handle self, py::handle x) {
        self.attr("calls").attr("append")(py::make_tuple("GuardedDerived", x));
        return py::str("GuardedDerived");
    });
    g.finish();
}
