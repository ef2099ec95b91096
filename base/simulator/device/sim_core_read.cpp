// SimCore: the ISDU read and the parameter checksum of the data-storage index.
#include "simulator/device/codec/sim_bits.h"
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

// The item or element addressed by a subindex, cut out of the value bytes.
py::object cut_item(py::handle iodd, py::handle var, py::handle elem, py::handle exists,
                    py::handle subIdx, py::handle value) {
    py::object type = tk::item(var, "type"_n);
    py::object offset, bits;
    if (is_text(type, "ArrayT"_n)) {
        py::object array = tk::item(var, "array"_n);
        bits = tk::item(array, "bitLen"_n);
        py::object left =
            tk::steal(PyNumber_Subtract(tk::item(array, "count"_n).ptr(), subIdx.ptr()));
        offset = tk::steal(PyNumber_Multiply(left.ptr(), bits.ptr()));
        if (tk::compare(offset, tk::integer<0>(), Py_LT))
            raise_iolink("Subindex not available"_n, iodd);
    } else if (is_text(type, "RecordT"_n) && tk::truthy(exists)) {
        offset = tk::item(elem, "bitOffs"_n);
        bits = tk::item(elem, "bitLen"_n);
    } else {
        // A subindex of no record item and no array element.
        raise_iolink("Subindex not available"_n, iodd);
    }
    View v(value);
    device::Bytes out = device::cut(v.bytes(), tk::as_int64(tk::item(var, "bitLen"_n)),
                                    tk::as_int64(offset), tk::as_int64(bits));
    return to_bytes(out);
}

// The first variant of the IODD object: the value of its first key, or its
// first element; null when it has none.
py::object first_variant(py::handle variants) {
    py::object first = py::reinterpret_steal<py::object>(PyIter_Next(py::iter(variants).ptr()));
    if (!first) {
        if (PyErr_Occurred())
            throw py::error_already_set();
        return first;
    }
    if (PyDict_Check(variants.ptr()) || PyObject_HasAttr(variants.ptr(), "keys"_n.ptr()))
        return tk::item(variants, first);
    return first;
}

}  // namespace

py::object read(py::handle self, py::handle index, py::handle subIdxIn,
                py::handle simAccessRightsCheck, py::handle dataIn) {
    tk::call_method(self, "checkValid"_n);
    py::object start = now();
    if (tk::truthy(tk::call_method(self, "_isBlobCh"_n, index, subIdxIn)))
        return tk::call_method(self, "_readBlobCh"_n);

    py::object iodd = get(self, "iodd"_n);
    if (tk::call_method(iodd, "_getIndexVar"_n, index).is_none())
        raise_iolink("Index not available"_n, iodd);
    py::object described =
        tk::call_method(iodd, "_getVariableEx"_n, index, subIdxIn, py::handle(Py_True));
    py::object var = tk::steal(PySequence_GetItem(described.ptr(), 0));
    py::object elem = tk::steal(PySequence_GetItem(described.ptr(), 1));
    py::object exists = tk::steal(PySequence_GetItem(described.ptr(), 2));

    py::object subIdx = py::reinterpret_borrow<py::object>(subIdxIn);
    const bool sub = positive(subIdx);
    if (sub && !tk::truthy(tk::item(var, "subIdxSupport"_n)))
        raise_iolink("Subindex not available"_n, iodd);
    if (tk::truthy(simAccessRightsCheck)) {
        py::object rw = tk::item(var, "rw"_n);
        if (is_text(rw, "wo"_n) ||
            (sub && is_text(rw, "rw"_n) && is_text(get_item(elem, "rw"_n), "wo"_n)))
            raise_iolink("Access denied"_n, iodd);
    }

    const std::optional<std::int64_t> idx = tk::int_value(index), si = tk::int_value(subIdx);
    if (idx == 3 && (si == 0 || si == 4))
        tk::call_method(self, "_updateDSchecksum"_n);

    py::object data = py::reinterpret_borrow<py::object>(dataIn);
    if (idx == 49 && si == 0 && tk::truthy(tk::call_method(self, "_hasBlobCh"_n))) {
        std::int64_t id = tk::as_int64(get(self, "_blobId"_n));
        if (id < 0)
            id += 65536;
        const std::uint8_t two[] = {static_cast<std::uint8_t>((id >> 8) & 0xFF),
                                    static_cast<std::uint8_t>(id & 0xFF)};
        data = to_bytes(two);
    }

    py::object value;
    if (data.is_none())
        value = get_item(get(self, "data"_n), index);
    else if (PyDict_Check(data.ptr()))
        value = get_item(data, index);
    else
        value = data;

    if (PyDict_Check(value.ptr())) {
        // Values kept per subindex; a lone subindex 1 stands for the whole.
        if (si == 0 && PyDict_Size(value.ptr()) == 1 &&
            PyDict_Contains(value.ptr(), tk::integer<1>().ptr()) == 1)
            subIdx = py::reinterpret_borrow<py::object>(tk::integer<1>());
        value = get_item(value, subIdx);
    } else if (sub && !value.is_none()) {
        value = cut_item(iodd, var, elem, exists, subIdx, value);
    }

    if (value.is_none() && (tk::truthy(get(self, "readDefaultIfEmpty"_n)) ||
                            tk::truthy(get(self, "readZeroIfEmpty"_n)))) {
        py::object v = tk::call_method(iodd, "_getDefaultValue"_n, index, subIdx,
                                       get(self, "readZeroIfEmpty"_n));
        const std::optional<std::int64_t> si2 = tk::int_value(subIdx);
        if (!tk::truthy(v) && si2 == 0 && (idx == 18 || idx == 19)) {
            py::object variants = get(iodd, "ioddVariants"_n);
            if (tk::truthy(variants)) {
                if (py::object variant = first_variant(variants))
                    v = tk::item(variant, idx == 18 ? "name"_n : "productId"_n);
            }
        }
        value = encoded(call_nolog(iodd, "_getWriteData"_n, {index, subIdx, v, Py_True}));
    }

    charge(self, "receiveDuration"_n, start);
    return value;
}

void _updateDSchecksum(py::handle self) {
    py::object iodd = get(self, "iodd"_n);
    py::object bitArray = get(attr<"bitstring">(), "BitArray"_n);
    py::list parts;
    for (py::handle pair : py::iter(get(iodd, "_dsIndexes"_n))) {
        auto [index, sub] = tk::unpack_pair(pair);
        py::object r = tk::call_method(self, "read"_n, index, sub);
        if (r.is_none())
            continue;  // nothing stored and no default: no bytes
        if (PyObject_IsInstance(r.ptr(), bitArray.ptr()) == 1)
            r = get(r, "bytes"_n);
        parts.append(r);
    }
    py::object joined = tk::call_method(py::bytes(), "join"_n, parts);
    py::object crc = tk::call_method(attr<"zlib">(), "crc32"_n, joined);
    std::uint32_t c = static_cast<std::uint32_t>(tk::as_int64(crc) & 0xFFFFFFFF);

    py::object data = get(self, "data"_n);
    py::object record = get_item(data, tk::integer<3>());
    if (record.is_none())
        return;  // no data-storage index in the image
    View v(record);
    auto b = v.bytes();
    device::Bytes out(b.begin(), b.begin() + std::min<std::size_t>(6, b.size()));
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<std::uint8_t>(c >> shift));
    if (b.size() > 10)
        out.insert(out.end(), b.begin() + 10, b.end());
    if (PyObject_SetItem(data.ptr(), tk::integer<3>().ptr(), to_bytes(out).ptr()) < 0)
        throw py::error_already_set();
}

}  // namespace velmora::mavvet::SimCore
