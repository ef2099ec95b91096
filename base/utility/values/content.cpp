// DeviceContent: saved device content with master identity, port and the
// time of the snapshot.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

constexpr const char* kContentDoc =
    "Device content.\n"
    "\n"
    "Returned by :meth:`DataStorage.readDevice`,\n"
    ":meth:`DataStorage.readMaster` or :meth:`DataStorage.readFile`.";

}  // namespace

void define_device_content(py::module_ m) {
    tk::Class c(m, "DeviceContent", {}, kContentDoc);
    c.def("__init__",
          {"self", tk::arg("masterInfo") = py::none(), tk::arg("port") = py::none(),
           tk::arg("data") = py::none(), tk::arg("hvx") = py::none(),
           tk::arg("recordFieldNaming") = "original"},
          [](py::handle self, py::handle masterInfo, py::handle port, py::handle data,
             py::handle api, py::handle naming) {
              py::setattr(self, "_masterInfo"_n, masterInfo);
              py::setattr(self, "_port"_n, port);
              py::setattr(self, "_data"_n, data);
              py::setattr(self, "_hvx"_n, api);
              py::setattr(self, "_recordFieldNaming"_n, attr<"isMatlabNaming">()(naming));
              if (data.is_none()) {
                  py::setattr(self, "_date"_n, py::none());
                  py::setattr(self, "_time"_n, py::none());
                  return;
              }
              // One reading of the clock for both texts.
              py::object now = tk::call_method(get(attr<"datetime">(), "datetime"_n), "now"_n);
              py::setattr(self, "_date"_n, tk::call_method(now, "strftime"_n, "%Y-%m-%d"_n));
              py::setattr(self, "_time"_n, tk::call_method(now, "strftime"_n, "%H:%M:%S"_n));
          });
    c.property("master", "Master information.", [](py::handle self) -> py::object {
        py::object info = get(self, "_masterInfo"_n);
        // Without master information there is nothing to convert.
        if (info.is_none() || !tk::truthy(get(self, "_recordFieldNaming"_n)))
            return info;
        return attr<"_dictMatlabReplace">()(info);
    });
    c.property("port", "Port ID.", [](py::handle self) { return get(self, "_port"_n); });
    c.property("date", "Date of the snapshot.",
               [](py::handle self) { return get(self, "_date"_n); });
    c.property("time", "Time of the snapshot.",
               [](py::handle self) { return get(self, "_time"_n); });
    c.def("hasIodd", {"self"},
          "Check if IODD is loaded\n"
          "\n"
          "Returns:\n"
          "    bool: True if an IODD is available for the content",
          [](py::handle self) { return py::bool_(tk::truthy(get(self, "_hvx"_n))); });
    c.finish();
}

}  // namespace velmora::pellisk
