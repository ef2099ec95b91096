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

using namespace sim;

py::object bit_array(std::span<const std::uint8_t> bytes) {
    return tk::call(get(attr<"bitstring">(), tk::name<"BitArray">()), to_bytes(bytes));
}

struct Merged {
    simdev::Bytes value;
    std::int64_t item_bytes = 0;  // of the last subindex merged
    py::object item_name;         // record item of a subindex write, else none
};

// The stored value (buffered first) with the written bits put in place of
// each subindex of `subs`.
Merged merge_subindexes(py::handle self, py::handle iodd, py::handle index, py::handle var,
                        py::handle elem, const std::vector<py::object>& subs, bool recordWrite,
                        simdev::Bytes& written) {
    Merged m;
    m.item_name = py::none();
    py::object base = get_item(get(self, tk::name<"_blockWriteData">()), index);
    if (base.is_none())
        base = get_item(get(self, tk::name<"data">()), index);
    const std::int64_t L = tk::as_int64(tk::item(var, tk::name<"bitLen">()));
    if (base.is_none()) {
        if (!tk::truthy(get(self, tk::name<"readZeroIfEmpty">())))
            tk::raise_pellisk<"DriverException">(tk::name<"Cannot write sub index of empty record or array">());
        m.value.assign(static_cast<std::size_t>(std::max<std::int64_t>((L + 7) / 8, 0)), 0);
    } else {
        m.value = copy_bytes(base);  // a copy: a failed write leaves the stored value
    }

    py::object type = tk::item(var, tk::name<"type">());
    for (const py::object& s : subs) {
        py::object offset, bits, itemType;
        if (is_text(type, tk::name<"ArrayT">())) {
            py::object array = tk::item(var, tk::name<"array">());
            bits = tk::item(array, tk::name<"bitLen">());
            itemType = tk::item(array, tk::name<"type">());
            py::object left =
                tk::steal(PyNumber_Subtract(tk::item(array, tk::name<"count">()).ptr(), s.ptr()));
            offset = tk::steal(PyNumber_Multiply(left.ptr(), bits.ptr()));
            if (tk::compare(offset, tk::integer<0>(), Py_LT))
                raise_iolink(tk::name<"Subindex not available">(), iodd);
        } else if (is_text(type, tk::name<"RecordT">())) {
            py::object name = tk::call_method(iodd, tk::name<"_getRecSubName">(), var, s);
            py::object entry = recordWrite ? tk::item(tk::item(var, tk::name<"record">()), name)
                                           : py::reinterpret_borrow<py::object>(elem);
            offset = tk::item(entry, tk::name<"bitOffs">());
            bits = tk::item(entry, tk::name<"bitLen">());
            itemType = tk::item(entry, tk::name<"type">());
            m.item_name = name;
        } else {
            // Subindexes of a variable that is neither record nor array.
            raise_iolink(tk::name<"Subindex not available">(), iodd);
        }
        const std::int64_t o = tk::as_int64(offset), l = tk::as_int64(bits);
        const std::int64_t itemBytes = (l + 7) / 8;
        if (is_text(itemType, tk::name<"StringT">()) &&
            static_cast<std::int64_t>(written.size()) < itemBytes)
            written.resize(static_cast<std::size_t>(itemBytes), 0);
        // A record write takes each item from its own place in the written
        // record, a subindex write the last bits of what was written.
        const std::int64_t srcEnd =
            recordWrite ? L - o : static_cast<std::int64_t>(written.size()) * 8;
        simdev::merge(m.value, L, o, l, written, srcEnd);
        m.item_bytes = itemBytes;
    }
    return m;
}

// The subindexes of the writable items of a read-write record, in record order.
std::vector<py::object> writable_items(py::handle var) {
    std::vector<py::object> subs;
    py::object record = tk::item(var, tk::name<"record">());
    for (py::handle name : py::iter(record)) {
        py::object entry = tk::item(record, name);
        py::object rw = get_item(entry, tk::name<"rw">());
        if (tk::truthy(rw) && !is_text(rw, tk::name<"ro">()))
            subs.push_back(tk::item(entry, tk::name<"subIdx">()));
    }
    return subs;
}

void select_process_data(py::handle iodd, py::handle index, py::handle stored) {
    py::object selSub = get(iodd, tk::name<"_pdSelSubIndex">());
    py::object var = tk::call_method(iodd, tk::name<"_getVar">(), index);
    py::object modes = attr<"SubAccMode">();
    py::object mode = tk::compare(selSub, tk::integer<0>(), Py_EQ)
                          ? get(modes, tk::name<"NONE">())
                          : get(modes, tk::name<"INDIRECT_RECORD">());
    py::object value = tk::call_method(iodd, tk::name<"_parseIoddData">(), bit_array(View(stored).bytes()),
                            var, mode, selSub, py::none(), Py_False, Py_False);
    int in = PySequence_Contains(get(iodd, tk::name<"_pdCondValues">()).ptr(), value.ptr());
    if (in < 0)
        throw py::error_already_set();
    if (in)
        tk::call_method(iodd, tk::name<"selectProcessData">());
    else
        log(iodd, tk::name<"warning">(),
            tk::name<"Simulator process data selection variable set to invalid value: %s">(),
            {value});
}

void run_callbacks(py::handle self, py::handle index, py::handle subIdx, bool sub,
                   py::handle stored) {
    try {
        py::object callbacks = get(self, tk::name<"_writeCallback">());
        py::object keys[3] = {py::make_tuple(index, subIdx),
                              sub ? py::make_tuple(index, 0) : py::object(),
                              py::make_tuple(-1, 0)};
        py::object address;
        for (const py::object& key : keys) {
            if (!key)
                continue;
            py::object callback = get_item(callbacks, key);
            if (callback.is_none())
                continue;
            if (!address) {
                // A device on no master (a standalone one) has no address.
                py::object master = get(self, tk::name<"master">());
                address = master.is_none() ? py::none() : get(master, tk::name<"address">());
            }
            tk::call(callback, address, get(self, tk::name<"port">()), index, subIdx, stored);
        }
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception))
            throw;
        log(get(self, tk::name<"iodd">()), tk::name<"error">(),
            tk::name<"Simulator write callback error: %s">(), {e.value()});
    }
}

}  // namespace

py::object write(py::handle self, py::handle index, py::handle subIdx, py::handle data,
                 py::handle simAccessRightsCheck, py::handle simWriteValueCheck) {
    tk::call_method(self, tk::name<"checkValid">());
    py::object start = now();
    if (tk::truthy(tk::call_method(self, tk::name<"_isBlobCh">(), index, subIdx)))
        return tk::call_method(self, tk::name<"_writeBlobCh">(), data);

    py::object iodd = get(self, tk::name<"iodd">());
    if (tk::call_method(iodd, tk::name<"_getIndexVar">(), index).is_none())
        raise_iolink(tk::name<"Index not available">(), iodd);
    py::object described =
        tk::call_method(iodd, tk::name<"_getVariableEx">(), index, subIdx, py::handle(Py_True));
    py::object var = tk::steal(PySequence_GetItem(described.ptr(), 0));
    py::object elem = tk::steal(PySequence_GetItem(described.ptr(), 1));
    py::object exists = tk::steal(PySequence_GetItem(described.ptr(), 2));

    const bool sub = positive(subIdx);
    const std::optional<std::int64_t> idx = tk::int_value(index), si = tk::int_value(subIdx);
    if ((sub && !(tk::truthy(tk::item(var, tk::name<"subIdxSupport">())) && tk::truthy(exists))) ||
        tk::compare(subIdx, tk::integer<0>(), Py_LT))
        raise_iolink(tk::name<"Subindex not available">(), iodd);
    py::object rw = tk::item(var, tk::name<"rw">());
    const bool readWrite = is_text(rw, tk::name<"rw">());
    if (tk::truthy(simAccessRightsCheck) &&
        (is_text(rw, tk::name<"ro">()) ||
         (sub && readWrite && is_text(get_item(elem, tk::name<"rw">()), tk::name<"ro">()))))
        raise_iolink(tk::name<"Access denied">(), iodd);

    py::object stored = py::none();
    simdev::Bytes asWritten;
    if (!data.is_none()) {
        asWritten = copy_bytes(data);
        simdev::Bytes written = asWritten;
        py::object type = tk::item(var, tk::name<"type">());
        const std::int64_t whole = (tk::as_int64(tk::item(var, tk::name<"bitLen">())) + 7) / 8;
        const bool shortString = is_text(type, tk::name<"StringT">()) &&
                                 static_cast<std::int64_t>(written.size()) < whole;
        if (shortString)
            written.resize(static_cast<std::size_t>(whole), 0);

        std::vector<py::object> subs;
        bool recordWrite = false;
        if (si == 0 && readWrite && is_text(type, tk::name<"RecordT">())) {
            subs = writable_items(var);
            recordWrite = !subs.empty();
        }
        if (!recordWrite)
            subs = {py::reinterpret_borrow<py::object>(subIdx)};

        simdev::Bytes value;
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
            raise_iolink(tk::name<"Parameter length underrun">(), iodd);
        if (length > expected)
            raise_iolink(tk::name<"Parameter length overrun">(), iodd);

        if (tk::truthy(simWriteValueCheck)) {
            py::object decoded =
                tk::call_method(iodd, tk::name<"_parseIoddData">(), bit_array(asWritten), var, py::none(),
                     subIdx, itemName, Py_False, Py_False);
            call_allow_nolog(iodd, tk::name<"_getWriteData">(), {index, subIdx, decoded}, false);
        }
        stored = to_bytes(value);
    }

    const bool buffered =
        idx != 2 && idx != 3 &&
        tk::compare(get(self, tk::name<"_blockparamState">()),
                    param_state(tk::name<"DOWNLOAD">()), Py_EQ);
    py::object target = get(self, buffered ? tk::name<"_blockWriteData">() : tk::name<"data">());
    if (PyObject_SetItem(target.ptr(), index.ptr(), stored.ptr()) < 0)
        throw py::error_already_set();

    if (!stored.is_none()) {
        const std::size_t n = static_cast<std::size_t>(PyBytes_GET_SIZE(stored.ptr()));
        if (idx == 2 && n > 0)
            tk::call_method(self, tk::name<"_execSysCmd">(),
                 py::int_(static_cast<std::uint8_t>(PyBytes_AS_STRING(stored.ptr())[0])));
        py::object selIndex = get(iodd, tk::name<"_pdSelIndex">());
        if (!selIndex.is_none() && tk::compare(index, selIndex, Py_EQ) &&
            (si == 0 || tk::compare(subIdx, get(iodd, tk::name<"_pdSelSubIndex">()), Py_EQ)))
            select_process_data(iodd, index, stored);
        if (idx == 3 && si == 1 && !asWritten.empty() &&
            tk::truthy(get(iodd, tk::name<"_dsIndexes">())))
            tk::call_method(self, tk::name<"_execDsCmd">(), py::int_(asWritten[0]));
    }

    charge(self, tk::name<"receiveDuration">(), start);
    run_callbacks(self, index, subIdx, sub, stored);
    return py::int_(0);
}

}  // namespace velmora::mavvet::SimCore
