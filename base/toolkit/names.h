// Names used at declaration, interned once per process (toolkit internal).
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

namespace velmora::tk {

// The interned text of a parameter, member or module name, made on first use
// and kept: declaring many members makes no new string per use. Borrowed.
PyObject* interned(std::string_view text);

}  // namespace velmora::tk
