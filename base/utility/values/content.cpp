// DeviceContent: saved device content with master identity, port and the
// time of the snapshot.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

constexpr const char* kDoc =
    "Device content.\n"
    "\n"
    "Returned by :meth:`DataStorage.readDevice`,\n"
    ":meth:`DataStorage.readMaster` or :meth:`DataStorage.readFile`.";

}  // namespace

void define_device_content(py::module_ m) {
    tk::Class c(m, "DeviceContent", {}, kDoc);
    c.def("__init__",
          {"self", tk::arg("masterInfo") = py::none(), tk::arg("port") = py::none(),
           tk::arg("data") = py::none(), tk::arg("hvx") = py::none(),
           tk::arg("recordFieldNaming") = "original"},
          nullptr,
          [](py::handle self, py::handle masterInfo, py::handle port, py::handle data,
             py::handle api, py::handle naming) {
              py::setattr(self, tk::name<"_masterInfo">(), masterInfo);
              py::setattr(self, tk::name<"_port">(), port);
              py::setattr(self, tk::name<"_data">(), data);
              py::setattr(self, tk::name<"_hvx">(), api);
              py::setattr(self, tk::name<"_recordFieldNaming">(), attr<"isMatlabNaming">()(naming));
              if (data.is_none()) {
                  py::setattr(self, tk::name<"_date">(), py::none());
                  py::setattr(self, tk::name<"_time">(), py::none());
                  return;
              }
              // One reading of the clock for both texts.
              py::object now = tk::call_method(get(attr<"datetime">(), tk::name<"datetime">()),
                                               tk::name<"now">());
              py::setattr(self, tk::name<"_date">(),
                          tk::call_method(now, tk::name<"strftime">(), tk::name<"%Y-%m-%d">()));
              py::setattr(self, tk::name<"_time">(),
                          tk::call_method(now, tk::name<"strftime">(), tk::name<"%H:%M:%S">()));
          });
    c.property("master", "Master information.", [](py::handle self) -> py::object {
        py::object info = get(self, tk::name<"_masterInfo">());
        // Without master information there is nothing to convert.
        if (info.is_none() || !tk::truthy(get(self, tk::name<"_recordFieldNaming">())))
            return info;
        return attr<"_dictMatlabReplace">()(info);
    });
    c.property("port", "Port ID.", [](py::handle self) { return get(self, tk::name<"_port">()); });
    c.property("date", "Date of the snapshot.",
               [](py::handle self) { return get(self, tk::name<"_date">()); });
    c.property("time", "Time of the snapshot.",
               [](py::handle self) { return get(self, tk::name<"_time">()); });
    c.def("hasIodd", {"self"},
          "Check if IODD is loaded\n"
          "\n"
          "Returns:\n"
          "    bool: True if an IODD is available for the content",
          [](py::handle self) { return py::bool_(tk::truthy(get(self, tk::name<"_hvx">()))); });
    c.finish();
}

}  // namespace velmora::pellisk
