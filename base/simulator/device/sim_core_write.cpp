// SimCore: the ISDU write. Checks index, subindex, access right, length and
// value against the IODD object, merges subindex writes into the stored
// value, stores (or buffers during a block download), reacts to the special
// indexes, charges the statistics and calls the write callbacks.
#include "simulator/device/codec/sim_bits.h"
#include "simulator/device/sim_device.h"
#include "simulator/device/sim_util.h"

#include <vector>

namespace velmora::mavvet::SimCore {
namespace {

using namespace device;

py::object bit_array(std::span<const std::uint8_t> bytes) {
    return tk::call(get(attr<"bitstring">(), "BitArray"_n), to_bytes(bytes));
}

struct Merged {
    device::Bytes value;
    std::int64_t item_bytes = 0;  // of the last subindex merged
    py::object item_name;         // record item of a subindex write, else none
};

// The stored value (buffered first) with the written bits put in place of
// each subindex of `subs`.
Merged merge_subindexes(py::handle self, py::handle iodd, py::handle index, py::handle var,
                        py::handle elem, const std::vector<py::object>& subs, bool recordWrite,
                        device::Bytes& written) {
    Merged m;
    m.item_name = py::none();
    py::object base = get_item(get(self, "_blockWriteData"_n), index);
    if (base.is_none())
        base = get_item(get(self, "data"_n), index);
    const std::int64_t L = tk::as_int64(tk::item(var, "bitLen"_n));
    if (base.is_none()) {
        if (!tk::truthy(get(self, "readZeroIfEmpty"_n)))
            tk::raise_pellisk<"DriverException">(
                "Cannot write sub index of empty record or array"_n);
        m.value.assign(static_cast<std::size_t>(std::max<std::int64_t>((L + 7) / 8, 0)), 0);
    } else {
        m.value = copy_bytes(base);  // a copy: a failed write leaves the stored value
    }

    py::object type = tk::item(var, "type"_n);
    for (const py::object& s : subs) {
        py::object offset, bits, itemType;
        if (is_text(type, "ArrayT"_n)) {
            py::object array = tk::item(var, "array"_n);
            bits = tk::item(array, "bitLen"_n);
            itemType = tk::item(array, "type"_n);
            py::object left =
                tk::steal(PyNumber_Subtract(tk::item(array, "count"_n).ptr(), s.ptr()));
            offset = tk::steal(PyNumber_Multiply(left.ptr(), bits.ptr()));
            if (tk::compare(offset, tk::integer<0>(), Py_LT))
                raise_iolink("Subindex not available"_n, iodd);
        } else if (is_text(type, "RecordT"_n)) {
            py::object name = tk::call_method(iodd, "_getRecSubName"_n, var, s);
            py::object entry = recordWrite ? tk::item(tk::item(var, "record"_n), name)
                                           : py::reinterpret_borrow<py::object>(elem);
            offset = tk::item(entry, "bitOffs"_n);
            bits = tk::item(entry, "bitLen"_n);
            itemType = tk::item(entry, "type"_n);
            m.item_name = name;
        } else {
            // Subindexes of a variable that is neither record nor array.
            raise_iolink("Subindex not available"_n, iodd);
        }
        const std::int64_t o = tk::as_int64(offset), l = tk::as_int64(bits);
        const std::int64_t itemBytes = (l + 7) / 8;
        if (is_text(itemType, "StringT"_n) && static_cast<std::int64_t>(written.size()) < itemBytes)
            written.resize(static_cast<std::size_t>(itemBytes), 0);
        // A record write takes each item from its own place in the written
        // record, a subindex write the last bits of what was written.
        const std::int64_t srcEnd =
            recordWrite ? L - o : static_cast<std::int64_t>(written.size()) * 8;
        device::merge(m.value, L, o, l, written, srcEnd);
        m.item_bytes = itemBytes;
    }
    return m;
}

// The subindexes of the writable items of a read-write record, in record order.
std::vector<py::object> writable_items(py::handle var) {
    std::vector<py::object> subs;
    py::object record = tk::item(var, "record"_n);
    for (py::handle name : py::iter(record)) {
        py::object entry = tk::item(record, name);
        py::object rw = get_item(entry, "rw"_n);
        if (tk::truthy(rw) && !is_text(rw, "ro"_n))
            subs.push_back(tk::item(entry, "subIdx"_n));
    }
    return subs;
}

void select_process_data(py::handle iodd, py::handle index, py::handle stored) {
    py::object selSub = get(iodd, "_pdSelSubIndex"_n);
    py::object var = tk::call_method(iodd, "_getVar"_n, index);
    py::object modes = attr<"SubAccMode">();
    py::object mode = tk::compare(selSub, tk::integer<0>(), Py_EQ)
                          ? get(modes, "NONE"_n)
                          : get(modes, "INDIRECT_RECORD"_n);
    py::object value = tk::call_method(iodd, "_parseIoddData"_n, bit_array(View(stored).bytes()),
                                       var, mode, selSub, py::none(), Py_False, Py_False);
    int in = PySequence_Contains(get(iodd, "_pdCondValues"_n).ptr(), value.ptr());
    if (in < 0)
        throw py::error_already_set();
    if (in)
        tk::call_method(iodd, "selectProcessData"_n);
    else
        log(iodd, "warning"_n,
            "Simulator process data selection variable set to invalid value: %s"_n, {value});
}

void run_callbacks(py::handle self, py::handle index, py::handle subIdx, bool sub,
                   py::handle stored) {
    try {
        py::object callbacks = get(self, "_writeCallback"_n);
        py::object keys[3] = {py::make_tuple(index, subIdx),
                              sub ? py::make_tuple(index, 0) : py::object(), py::make_tuple(-1, 0)};
        py::object address;
        for (const py::object& key : keys) {
            if (!key)
                continue;
            py::object callback = get_item(callbacks, key);
            if (callback.is_none())
                continue;
            if (!address) {
                // A device on no master (a standalone one) has no address.
                py::object master = get(self, "master"_n);
                address = master.is_none() ? py::none() : get(master, "address"_n);
            }
            tk::call(callback, address, get(self, "port"_n), index, subIdx, stored);
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log(get(self, "iodd"_n), "error"_n, "Simulator write callback error: %s"_n, {e.value()});
    }
}

}  // namespace

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck) {
    tk::call_method(self, "checkValid"_n);
    py::object start = now();
    if (tk::truthy(tk::call_method(self, "_isBlobCh"_n, index, subIdx)))
        return tk::call_method(self, "_writeBlobCh"_n, data);

    py::object iodd = get(self, "iodd"_n);
    if (tk::call_method(iodd, "_getIndexVar"_n, index).is_none())
        raise_iolink("Index not available"_n, iodd);
    py::object described =
        tk::call_method(iodd, "_getVariableEx"_n, index, subIdx, py::handle(Py_True));
    py::object var = tk::steal(PySequence_GetItem(described.ptr(), 0));
    py::object elem = tk::steal(PySequence_GetItem(described.ptr(), 1));
    py::object exists = tk::steal(PySequence_GetItem(described.ptr(), 2));

    const bool sub = positive(subIdx);
    const std::optional<std::int64_t> idx = tk::int_value(index), si = tk::int_value(subIdx);
    if ((sub && !(tk::truthy(tk::item(var, "subIdxSupport"_n)) && tk::truthy(exists))) ||
        tk::compare(subIdx, tk::integer<0>(), Py_LT))
        raise_iolink("Subindex not available"_n, iodd);
    py::object rw = tk::item(var, "rw"_n);
    const bool readWrite = is_text(rw, "rw"_n);
    if (tk::truthy(simAccessRightsCheck) &&
        (is_text(rw, "ro"_n) || (sub && readWrite && is_text(get_item(elem, "rw"_n), "ro"_n))))
        raise_iolink("Access denied"_n, iodd);

    py::object stored = py::none();
    device::Bytes asWritten;
    if (!data.is_none()) {
        asWritten = copy_bytes(data);
        device::Bytes written = asWritten;
        py::object type = tk::item(var, "type"_n);
        const std::int64_t whole = (tk::as_int64(tk::item(var, "bitLen"_n)) + 7) / 8;
        const bool shortString =
            is_text(type, "StringT"_n) && static_cast<std::int64_t>(written.size()) < whole;
        if (shortString)
            written.resize(static_cast<std::size_t>(whole), 0);

        std::vector<py::object> subs;
        bool recordWrite = false;
        if (si == 0 && readWrite && is_text(type, "RecordT"_n)) {
            subs = writable_items(var);
            recordWrite = !subs.empty();
        }
        if (!recordWrite)
            subs = {py::reinterpret_borrow<py::object>(subIdx)};

        device::Bytes value;
        std::int64_t expected = whole;
        py::object itemName = py::none();
        if (sub || recordWrite) {
            Merged m = merge_subindexes(self, iodd, index, var, elem, subs, recordWrite, written);
            value = std::move(m.value);
            if (sub) {
                expected = m.item_bytes;
                itemName = m.item_name;
            }
        } else {
            value = written;
        }
        const auto length = static_cast<std::int64_t>(written.size());
        if (length < expected)
            raise_iolink("Parameter length underrun"_n, iodd);
        if (length > expected)
            raise_iolink("Parameter length overrun"_n, iodd);

        if (tk::truthy(simWriteValueCheck)) {
            py::object decoded =
                tk::call_method(iodd, "_parseIoddData"_n, bit_array(asWritten), var, py::none(),
                                subIdx, itemName, Py_False, Py_False);
            call_allow_nolog(iodd, "_getWriteData"_n, {index, subIdx, decoded}, false);
        }
        stored = to_bytes(value);
    }

    const bool buffered =
        idx != 2 && idx != 3 &&
        tk::compare(get(self, "_blockparamState"_n), param_state("DOWNLOAD"_n), Py_EQ);
    py::object target = get(self, buffered ? "_blockWriteData"_n : "data"_n);
    if (PyObject_SetItem(target.ptr(), index.ptr(), stored.ptr()) < 0)
        throw py::error_already_set();

    if (!stored.is_none()) {
        const std::size_t n = static_cast<std::size_t>(PyBytes_GET_SIZE(stored.ptr()));
        if (idx == 2 && n > 0)
            tk::call_method(
                self, "_execSysCmd"_n,
                py::int_(static_cast<std::uint8_t>(PyBytes_AS_STRING(stored.ptr())[0])));
        py::object selIndex = get(iodd, "_pdSelIndex"_n);
        if (!selIndex.is_none() && tk::compare(index, selIndex, Py_EQ) &&
            (si == 0 || tk::compare(subIdx, get(iodd, "_pdSelSubIndex"_n), Py_EQ)))
            select_process_data(iodd, index, stored);
        if (idx == 3 && si == 1 && !asWritten.empty() && tk::truthy(get(iodd, "_dsIndexes"_n)))
            tk::call_method(self, "_execDsCmd"_n, py::int_(asWritten[0]));
    }

    charge(self, "receiveDuration"_n, start);
    run_callbacks(self, index, subIdx, sub, stored);
    return py::int_(0);
}

}  // namespace velmora::mavvet::SimCore
