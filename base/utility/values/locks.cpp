// AccessLocks: the local locks of a device (index 12), read and written
// through its API object.
#include "utility/values/records.h"

namespace velmora::pellisk {
namespace {

constexpr const char* kParameterizationDoc =
    "Local parameterization access lock.\n"
    "\n"
    "True ('Locked'): controls elements on the device are disabled (write protection),\n"
    "False ('Unlocked'): unlocked.";

constexpr const char* kUserInterfaceDoc =
    "Local user interface access lock.\n"
    "\n"
    "True ('Locked'): controls and displays on the device are disabled,\n"
    "False ('Unlocked'): unlocked.";

py::object hvx(py::handle self) { return py::getattr(self, "_hvx"_n); }

// A lock is subindex `Sub` of the Device Access Locks parameter.
template <long long Sub>
void lock_property(tk::Class& c, const char* name, const char* doc) {
    c.property(
        name, doc,
        [](py::handle self) {
            // Nothing is cached, so each access is a fresh read: localParameterizationLock calls
            // read(12, 3).
            return tk::call_method(hvx(self), "read"_n, tk::integer<12>(), tk::integer<Sub>());
        },
        [](py::handle self, py::handle value) {
            // Fetched once, so the write and the getError lookup for its result code go to the
            // same API object.
            py::object api = hvx(self);
            // The write reports failure through its return code. Without this check a refused
            // assignment would pass unnoticed; with it, the assignment raises HalvexException.
            // Setting localUserInterfaceLock to True calls write(12, 4, True).
            check_write(
                api, tk::call_method(api, "write"_n, tk::integer<12>(), tk::integer<Sub>(), value));
        });
}

}  // namespace

void define_access_locks(py::module_ m) {
    tk::Class c(m, "AccessLocks", {},
                "Device access locks returned by :attr:`velmora.Halvex.Halvex.accessLocks`");
    // Keeps the API object only; no lock is read until a property or the repr asks for it.
    c.def("__init__", {"self", "hvx"},
          [](py::handle self, py::handle api) { py::setattr(self, "_hvx"_n, api); });
    lock_property<3>(c, "localParameterizationLock", kParameterizationDoc);
    lock_property<4>(c, "localUserInterfaceLock", kUserInterfaceDoc);
    c.def("__repr__", {"self"}, "Returns the object data in JSON-format",
          [](py::handle self) -> py::object {
              py::object locks;
              try {
                  // Read without a subindex, so the answer for the whole parameter is printed as
                  // it comes.
                  locks = tk::call_method(hvx(self), "read"_n, tk::integer<12>());
              } catch (py::error_already_set& e) {
                  // A HalvexException becomes the printed value, so the repr still works when the
                  // read fails this way. Other exceptions are passed on.
                  if (!e.matches(attr<"HalvexException">()))
                      throw;
                  locks = exception_text(e);
              }
              return json_text(single("AccessLocks"_n, locks));
          });
    c.finish();
}

}  // namespace velmora::pellisk
