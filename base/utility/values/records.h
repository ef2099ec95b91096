// Shared parts of the records handed to callers (devices, events, status,
// locks, content, access proxies, command sets).
#pragma once

#include "utility/pellisk.h"

namespace velmora::pellisk {

// json.dumps(data, indent=4, ensure_ascii=False), through Pellisk's json.
py::object json_text(py::handle data);

// {key: value}, the single-key object every record prints.
py::dict single(py::handle key, py::handle value);

// After a write through the API object: a code other than 0 raises
// HalvexException "Error 0x<code, 04X>: <hvx.getError(code)>".
void check_write(py::handle hvx, py::handle code);

// The text of an exception: str(e).
inline py::object exception_text(const py::error_already_set& e) { return tk::str_of(e.value()); }

// The class parts, in the module's class order.
// Definers run once, at load: cold, so their long bodies compile for size.
[[gnu::cold]] void define_device_status(py::module_ m);
[[gnu::cold]] void define_device(py::module_ m);
[[gnu::cold]] void define_event(py::module_ m);
[[gnu::cold]] void define_access_proxies(py::module_ m);
[[gnu::cold]] void define_access_locks(py::module_ m);
[[gnu::cold]] void define_device_content(py::module_ m);
[[gnu::cold]] void define_master_commands(py::module_ m);

}  // namespace velmora::pellisk
