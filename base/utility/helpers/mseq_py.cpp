// parseMseqCapability: the decoded M-sequence capability as a dictionary.
#include "utility/pellisk.h"
#include "utility/helpers/codec/mseq.h"

#include <map>

namespace velmora::pellisk {
namespace {

constexpr const char* kDoc =
    "Parse M-Sequence capability.\n"
    "\n"
    "Returns:\n"
    "    dict: {\n"
    "        'IsduSupport': bool,\n"
    "        'Operate': {'type': str, 'IsduByteLength': int},\n"
    "        'Preoperate': {'type': str, 'IsduByteLength': int, 'MinRecoveryBitTime': int}\n"
    "    }";

// The type names are a handful of texts: each is made once and then reused.
py::object type_name(const std::string& type) {
    static auto* made = new std::map<std::string, PyObject*>;
    auto it = made->find(type);
    if (it == made->end()) {
        PyObject* text = PyUnicode_InternFromString(type.c_str());
        if (!text)
            throw py::error_already_set();
        it = made->emplace(type, text).first;
    }
    return py::reinterpret_borrow<py::object>(it->second);
}

py::object type_text(const std::optional<std::string>& type) {
    if (!type)
        return py::none();
    return type_name(*type);
}

py::dict operate_dict(py::object type, int octets) {
    py::dict d;
    d["type"_n] = std::move(type);
    d["IsduByteLength"_n] = py::int_(octets);
    return d;
}

py::dict record(py::object isdu, py::dict operate, const helpers::Preoperate& pre) {
    py::dict p;
    p["type"_n] = type_name(pre.type);
    p["IsduByteLength"_n] = py::int_(pre.isdu_byte_length);
    p["MinRecoveryBitTime"_n] = py::int_(pre.min_recovery_bit_time);
    py::dict r;
    r["IsduSupport"_n] = std::move(isdu);
    r["Operate"_n] = std::move(operate);
    r["Preoperate"_n] = std::move(p);
    return r;
}

// A plain int (or bool) that fits in 64 bits.
bool small_int(py::handle o, std::int64_t& out) {
    if (!PyLong_CheckExact(o.ptr()) && !PyBool_Check(o.ptr()))
        return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (overflow || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    out = v;
    return true;
}

py::object num(PyObject* result) { return tk::steal(result); }

// A bit-field code from the result of Python operations, as a C++ int.
int code_of(const py::object& value) {
    py::object index = tk::steal(PyNumber_Index(value.ptr()));
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred())
        throw py::error_already_set();
    return overflow ? -1 : static_cast<int>(v);  // codes of real integers are 0..7
}

// Any other argument: the same steps through the interpreter's operators, so
// big integers stay exact and unsupported types raise the operator's error.
py::dict parse_general(py::handle cap, py::handle pd_in, py::handle pd_out) {
    py::handle zero = tk::integer<0>(), one = tk::integer<1>(), two = tk::integer<2>(),
               three = tk::integer<3>(), four = tk::integer<4>(), seven = tk::integer<7>();
    py::object isdu =
        num(PyObject_RichCompare(num(PyNumber_And(cap.ptr(), one.ptr())).ptr(), zero.ptr(), Py_GT));

    py::dict operate;
    if (tk::compare(pd_in, zero, Py_EQ) && tk::compare(pd_out, zero, Py_EQ)) {
        py::object shifted = num(PyNumber_Rshift(cap.ptr(), one.ptr()));
        helpers::Operate op =
            helpers::operate_without_pd(code_of(num(PyNumber_And(shifted.ptr(), seven.ptr()))));
        operate = operate_dict(type_text(op.type), op.isdu_byte_length);
    } else if (tk::compare(pd_in, two, Py_GT) || tk::compare(pd_out, two, Py_GT)) {
        operate = operate_dict(type_name("TYPE_1_1/1_2"), 2);
    } else {
        py::int_ b1(tk::compare(pd_in, zero, Py_GT) ? 1 : 0);
        py::int_ b2(tk::compare(pd_out, zero, Py_GT) ? 1 : 0);
        py::object t = num(PyNumber_Add(pd_out.ptr(), two.ptr()));
        t = num(PyNumber_Add(t.ptr(), b1.ptr()));
        t = num(PyNumber_Multiply(t.ptr(), b2.ptr()));
        py::object n = num(PyNumber_Add(pd_in.ptr(), t.ptr()));
        operate = operate_dict(tk::concat({"TYPE_2_"_n, text(n)}), 1);
    }

    py::object shifted = num(PyNumber_Rshift(cap.ptr(), four.ptr()));
    int pre = code_of(num(PyNumber_And(shifted.ptr(), three.ptr())));
    return record(std::move(isdu), std::move(operate), helpers::preoperate(pre));
}

py::dict parse(py::handle cap, py::handle pd_in, py::handle pd_out) {
    std::int64_t c, in, out;
    if (!small_int(cap, c) || !small_int(pd_in, in) || !small_int(pd_out, out))
        return parse_general(cap, pd_in, pd_out);
    helpers::Capability r = helpers::decode(c, in, out);
    return record(py::bool_(r.isdu_support),
                  operate_dict(type_text(r.operate.type), r.operate.isdu_byte_length),
                  r.preoperate);
}

}  // namespace

void mseq_helpers(Functions& fns) {
    add(fns, "parseMseqCapability", {"mSeqCap", "pdIn", "pdOut"}, kDoc,
        [](py::handle cap, py::handle pd_in, py::handle pd_out) -> py::object {
            return parse(cap, pd_in, pd_out);
        });
}

}  // namespace velmora::pellisk
