// TurckIpMasterDriver: process data and digital I/O of all ports through the
// input and output images (the last output image cached), the per-port
// process-data objects, and software streaming.
#include "vendor_drivers/turck/turck_master_util.h"

#include "vendor_drivers/turck/codec/turck_objects.h"

#include <vector>

namespace velmora::vendor {

using namespace turckutil;

namespace {

constexpr std::uint8_t kInputImage = 0x37, kOutputImage = 0x38, kPortIn = 0x07, kPortOut = 0x08;

py::object index_byte(std::uint8_t idx) {
    char raw = static_cast<char>(idx);
    return py::bytes(&raw, 1);
}

// idx followed by the two given bytes: an object address.
py::bytes address_of(py::handle idx, std::uint8_t b, std::uint8_t c) {
    // With an idx of 0x37 and the bytes 0x10 and 0x44 the address is 37 10 44.
    ByteView first(idx);
    turck::Bytes raw(first.span().begin(), first.span().end());
    raw.push_back(b);
    raw.push_back(c);
    return bytes_of(raw);
}

// -1 stands for an empty index; it equals none of the image and port codes, so the comparisons
// simply fail and no byte is read past the end.
int first_byte(py::handle idx) {
    ByteView view(idx);
    return view.span().empty() ? -1 : view.span()[0];
}

bool contains(const std::vector<long long>& list, long long value) {
    for (long long v : list)
        if (v == value)
            return true;
    return false;
}

std::vector<long long> numbers(py::handle list) {
    std::vector<long long> out;
    for (py::handle item : list)
        out.push_back(tk::as_int64(item));
    return out;
}

// One port's value of a multi-port argument (IoddMasterDriver.extractData).
struct Values {
    // Borrowed, not owned: the argument has to outlive this object, as the arguments of
    // writeAllPDout() do.
    py::handle data;
    bool list = false;
    Py_ssize_t length = 0;
    explicit Values(py::handle d) : data(d) {
        if (!d.is_none() && tk::truthy(tk::call(tk::pellisk<"is_list">(), d))) {
            list = true;
            length = tk::length(d);
        }
    }
    // A value that is no list serves every index. A list too short repeats its last entry: [5, 7]
    // asked for three ports gives 5, 7, 7.
    py::object at(Py_ssize_t i) const {
        if (!list)
            return tk::borrow(data);
        return tk::item(data, i < length ? i : length - 1);
    }
};

py::object as_bytes(py::handle value) {
    // Bytes pass without a copy; a bytearray or a list of ints is converted. A plain int is
    // refused with a TypeError, where bytes(5) in Python would make five zero bytes.
    if (PyBytes_Check(value.ptr()))
        return tk::borrow(value);
    return tk::steal(PyBytes_FromObject(value.ptr()));
}

py::object pd_in_length(py::handle self, long long port) {
    // The length held in pdInLen comes first; a missing list, a port beyond its end or a None
    // entry costs a readPage1() call. The caller has to be ready for None as the result.
    py::object lengths = tk::get(self, "pdInLen"_n);
    if (!lengths.is_none() && port < tk::length(lengths)) {
        py::object n = tk::item(lengths, static_cast<Py_ssize_t>(port));
        if (!n.is_none())
            return n;
    }
    py::object page = tk::call_method(self, "readPage1"_n, py::int_(port), Py_None, Py_True);
    return tk::item(page, 1);
}

py::list filled(Py_ssize_t n, py::handle value) {
    py::list list(n);
    for (Py_ssize_t i = 0; i < n; ++i)
        list[i] = value;
    return list;
}

}  // namespace

namespace TurckIpMasterDriver {

py::object _readAllPdData(py::handle self, py::handle idx) {
    py::bytes image =
        read_object(self, address_of(idx, 0x10, 0x44), Py_None, tk::integer<0>(), false);
    // Any read of the output image renews the base on which writeAllPDout() builds the next one;
    // reads of the input image leave the cache alone.
    if (first_byte(idx) == kOutputImage)
        tk::set(self, "_outputCache"_n, image);
    return image;
}

py::object readAllPDin(py::handle self, py::handle ports, py::handle stat, py::handle pdPorts,
                       py::handle idx) {
    check_ports(self, ports);
    double t0 = tk::wall_time();
    py::object image = tk::call_method(self, "_readAllPdData"_n, idx);
    if (tk::truthy(stat))
        charge(stat, t0);
    std::vector<long long> wanted = numbers(parse_ports(self, ports));
    std::vector<long long> pd;
    if (!pdPorts.is_none())
        pd = numbers(pdPorts);
    auto n = static_cast<Py_ssize_t>(wanted.size());
    py::list sin = filled(n, tk::integer<0>()), din = filled(n, tk::integer<0>()), pdin(n);
    // Each slot gets a bytearray of its own; filled() would put one shared mutable object into all
    // of them.
    for (Py_ssize_t i = 0; i < n; ++i)
        pdin[i] = py::bytearray();
    ByteView view(image);
    Span bytes = view.span();
    if (bytes.empty())
        tk::raise_builtin(PyExc_IndexError, "index out of range");
    // The port blocks do not start at the same place in the two images, so the start depends on
    // which one idx names.
    std::size_t offset =
        first_byte(idx) == kInputImage ? turck::kInputOffset : turck::kOutputOffset;
    // Two bits per port, shifted down as the loop goes on: bit 0 is the SIO input, bit 1 the
    // digital input. For 0x09 port 0 gives 1 and 0, then d is 2 and port 1 gives 0 and 1. One byte
    // is loaded, so ports from 4 on read as 0.
    unsigned d = bytes[0];
    Py_ssize_t i = 0;
    long long count = int_attr(self, "numPorts"_n);
    // i moves on only at a wanted port, so the results stand in ascending port order. offset and d
    // have to advance for the skipped ports as well, which is why both steps sit in the loop
    // header.
    for (long long port = 0; port < count; ++port, offset += turck::kPdBlock, d >>= 2) {
        if (contains(pd, port) && i < n) {
            // Cuts the port's block to its real input length; with a length of None the whole
            // block is returned.
            py::object length = pd_in_length(self, port);
            std::size_t size =
                length.is_none() ? turck::kPdBlock : static_cast<std::size_t>(tk::as_int64(length));
            pdin[i] = bytearray_of(turck::image_slice(bytes, offset, size));
        }
        if (contains(wanted, port) && i < n) {
            sin[i] = py::int_(d & 1);
            din[i] = py::int_((d >> 1) & 1);
            ++i;
        }
    }
    // A request for a single port gets the three bare values, any other a list for each of the
    // three.
    if (single_port(pdin, ports))
        return py::make_tuple(tk::item(pdin, 0), tk::item(sin, 0), tk::item(din, 0));
    return py::make_tuple(pdin, sin, din);
}

py::object writeAllPDout(py::handle self, py::handle portsPd, py::handle pdOut, py::handle portsDo,
                         py::handle sout, py::handle dout, py::handle stat) {
    check_ports(self, portsPd);
    check_ports(self, portsDo);
    double t0 = tk::wall_time();
    Values pdValues(pdOut), soValues(sout), doValues(dout);
    std::vector<long long> pdports = numbers(parse_ports(self, portsPd, pdOut));
    std::vector<long long> doports = numbers(parse_ports(self, portsDo, dout));
    long long count = int_attr(self, "numPorts"_n);

    // The new process-data blocks first: a value that does not fit is
    // refused before anything is read or sent.
    std::vector<std::optional<std::array<std::uint8_t, turck::kPdBlock>>> blocks(
        count > 0 ? static_cast<std::size_t>(count) : 0);
    if (!pdOut.is_none()) {
        // Counts the selected ports met so far. Values are handed out in ascending port order, so
        // a caller with ports in another order has to sort the values along with them, as
        // Assignment does.
        Py_ssize_t ipd = 0;
        for (long long port = 0; port < count; ++port) {
            if (!contains(pdports, port))
                continue;
            py::object value = as_bytes(pdValues.at(ipd++));
            ByteView view(value);
            // An empty result means the value is longer than a block; since this loop ends before
            // the first exchange, the refusal leaves both the outputs and the cache untouched.
            blocks[port] = turck::output_block(view.span());
            if (!blocks[port])
                tk::raise_pellisk<"DriverException">(tk::concat(
                    {"Process data out too long for port "_n, tk::str_of(py::int_(port)), ": "_n,
                     tk::str_of(py::int_(view.span().size())), " bytes (max. 32)"_n}));
        }
    }

    // The base supplies everything the caller did not name: blocks of other ports and pins that
    // are to stay. It comes from the last image read or written and costs a read only when there
    // is none.
    py::object base = tk::get(self, "_outputCache"_n);
    if (base.is_none() || !tk::truthy(base))
        base = tk::call_method(self, "_readAllPdData"_n, index_byte(kOutputImage));
    ByteView baseView(base);
    Span old = baseView.span();
    if (old.empty())
        tk::raise_builtin(PyExc_IndexError, "index out of range");
    // Two header bytes, then one block per port in order. Byte 0 gets the pin bits after the loop,
    // byte 1 stays 0.
    turck::Bytes image = {0, 0};
    unsigned long long digital = 0;
    bool overflow = false;
    unsigned d = old[0];
    Py_ssize_t ido = 0;
    std::size_t offset = turck::kOutputOffset;
    for (long long port = 0; port < count; ++port, offset += turck::kPdBlock, d >>= 2) {
        unsigned pins = d & 3;
        if (contains(doports, port)) {
            // None for one kind of pin keeps its old bit. With old bits 2, dout None and a true
            // SIO value, dq stays true, cq becomes true and pins is 3.
            bool dq = dout.is_none() ? (d & 2) : tk::truthy(doValues.at(ido));
            bool cq = sout.is_none() ? (d & 1) : tk::truthy(soValues.at(ido));
            pins = (cq ? 1u : 0u) + (dq ? 2u : 0u);
            ++ido;
        }
        // Byte 0 has room for ports 0 to 3: port 2 with both pins on adds 3 << 4 = 0x30. From port
        // 4 on the shift is 8 or more, so a pin switched on there is refused after the loop,
        // before the write; pins that are off pass.
        if (pins && 2 * port >= 8)
            overflow = true;
        else if (pins)
            digital |= static_cast<unsigned long long>(pins) << (2 * port);
        if (blocks.size() > static_cast<std::size_t>(port) && blocks[port]) {
            image.insert(image.end(), blocks[port]->begin(), blocks[port]->end());
        } else {
            Span kept = turck::image_slice(old, offset, turck::kPdBlock);
            image.insert(image.end(), kept.begin(), kept.end());
        }
    }
    if (overflow)
        too_big();
    image[0] = static_cast<std::uint8_t>(digital);
    py::bytes written = bytes_of(image);
    py::bytes reply =
        write_object(self, gom<0x38, 0x10, 0x44>(), written, Py_None, tk::integer<0>());
    // Stored after write_object() has returned: if the write raises, the cache still holds the
    // earlier image, and the next write does not build on one that may not have arrived.
    tk::set(self, "_outputCache"_n, written);
    if (tk::truthy(stat))
        charge(stat, t0);
    // The pause follows each write and comes after the charge, so it lengthens the call but is not
    // part of the time put on stat.
    tk::sleep(0.01);
    // 1 if the master answered with data, 0 for an empty reply.
    return tk::borrow(tk::truthy(reply) ? tk::integer<1>() : tk::integer<0>());
}

py::object _checkPdInLen(py::handle self, py::handle ports) {
    py::object lengths = tk::get(self, "pdInLen"_n);
    // Reads page 1 just for the ports whose input length is still open, so repeated preparation of
    // the same ports need not repeat the reads once the lengths are filled in.
    for (py::handle port : ports) {
        long long p = tk::as_int64(port);
        if (!lengths.is_none() && p < tk::length(lengths) &&
            !tk::item(lengths, static_cast<Py_ssize_t>(p)).is_none())
            continue;
        tk::call_method(self, "readPage1"_n, port, Py_None, Py_True);
    }
    return py::none();
}

py::object readProcessData(py::handle self, py::handle ports, py::handle stat, py::handle,
                           py::handle idx) {
    check_ports(self, ports);
    py::list wanted = parse_ports(self, ports);
    int index = first_byte(idx);
    // Two or more ports are served by one read of the input image instead of one exchange per
    // port. A single port, or any other index, goes through the port objects below.
    if (tk::length(wanted) >= 2 && index == kPortIn)
        return tk::item(tk::call_method(self, "readAllPDin"_n, wanted, stat, wanted), 0);
    py::bytes gom = address_of(idx, 0x00, 0x3C);
    py::object modes = tk::get(self, "_portModes"_n);
    Py_ssize_t known = tk::length(modes);
    py::list result;
    for (py::handle port : wanted) {
        long long p = tk::as_int64(port);
        if (p >= 0 && p < known) {
            py::object mode = tk::item(modes, static_cast<Py_ssize_t>(p));
            // An inactive port is not asked; it gets an empty bytearray, so that the result keeps
            // one entry per wanted port and the positions still match.
            if (!mode.is_none() && tk::truthy(tk::call_method(mode, "inactive"_n))) {
                result.append(py::bytearray());
                continue;
            }
        }
        py::bytes payload = read_object(self, gom, stat_of(self, port), port, false);
        ByteView view(payload);
        // The first byte of the payload is not process data and is cut off; an empty payload is
        // passed as it is, because subspan(1) on it would be out of range.
        result.append(bytearray_of(view.span().empty() ? view.span() : view.span().subspan(1)));
    }
    return unwrap(result, ports);
}

py::object writeProcessData(py::handle self, py::handle ports, py::handle pdOut, py::handle stat) {
    // The empty port list and the two None values leave the pins as they are in the output image.
    // The 1 or 0 of writeAllPDout() is dropped; a failure shows as an exception.
    tk::call_method(self, "writeAllPDout"_n, ports, pdOut, py::list(), Py_None, Py_None, stat);
    return tk::borrow(tk::integer<0>());
}

py::object transferProcessData(py::handle self, py::handle ports, py::handle pdOut,
                               py::handle stat) {
    // Two separate exchanges, the read first: the data returned are the inputs from before the new
    // outputs were sent.
    py::object in = tk::call_method(self, "readProcessData"_n, ports, stat);
    tk::call_method(self, "writeProcessData"_n, ports, pdOut, stat);
    return in;
}

py::object getWriteProcessData(py::handle self, py::handle ports, py::handle stat) {
    // The index differs from kPortIn, so readProcessData() asks port by port here even for several
    // ports.
    return tk::call_method(self, "readProcessData"_n, ports, stat, Py_False, index_byte(kPortOut));
}

py::object readDigitalInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::item(tk::call_method(self, "readAllPDin"_n, ports, stat), 2);
}

py::object readSioInput(py::handle self, py::handle ports, py::handle stat) {
    return tk::item(tk::call_method(self, "readAllPDin"_n, ports, stat), 1);
}

py::object writeDigitalOutput(py::handle self, py::handle ports, py::handle value,
                              py::handle stat) {
    // No process-data ports and no process data: the blocks are taken over from the output image,
    // and None for the SIO values keeps those pins.
    return tk::call_method(self, "writeAllPDout"_n, py::list(), Py_None, ports, Py_None, value,
                           stat);
}

py::object writeSioOutput(py::handle self, py::handle ports, py::handle value, py::handle stat) {
    // The mirror image of writeDigitalOutput(): here the digital values are None, so those pins
    // keep their state.
    return tk::call_method(self, "writeAllPDout"_n, py::list(), Py_None, ports, value, Py_None,
                           stat);
}

py::object getWriteDigitalOutput(py::handle self, py::handle ports, py::handle stat) {
    // Fetches the image from the master and not from _outputCache; as a side effect the cache is
    // renewed.
    return tk::item(
        tk::call_method(self, "readAllPDin"_n, ports, stat, Py_None, index_byte(kOutputImage)), 2);
}

py::object getWriteSioOutput(py::handle self, py::handle ports, py::handle stat) {
    return tk::item(
        tk::call_method(self, "readAllPDin"_n, ports, stat, Py_None, index_byte(kOutputImage)), 1);
}

py::object getStatusPdInvalid(py::handle, py::handle) { not_supported(); }

// ---------------------------------------------------------------- streaming

py::object getStreamingSpec(py::handle) {
    py::object system = tk::call_method(attr<"platform">(), "system"_n);
    bool windows = tk::compare(system, "Windows"_n, Py_EQ);
    // In the order streamProcessDataStartCmd() unpacks: minDt, scale, maxDt, minTimed. minDt lies
    // above maxDt, an empty range, which fits the software-only streaming there. The shortest
    // timed interval is 50 on Windows and 1 elsewhere.
    return py::make_tuple(2147483647, 1, -1, windows ? 50 : 1);
}

py::object streamProcessDataStartCmd(py::handle self, py::handle, py::handle sampleTimeMs,
                                     py::handle timedSampling) {
    py::tuple spec = tk::steal(PySequence_Tuple(tk::call_method(self, "getStreamingSpec"_n).ptr()));
    // _checkStreamSetup() takes the scale before the limits, the spec has it second, so the parts
    // are picked by index and not passed on in a row.
    py::object scale = spec[1], minDt = spec[0], maxDt = spec[2], minTimed = spec[3];
    py::tuple setup =
        tk::steal(PySequence_Tuple(tk::call_method(self, "_checkStreamSetup"_n, sampleTimeMs, scale,
                                                   minDt, maxDt, minTimed, timedSampling)
                                       .ptr()));
    py::object dt = setup[0], step = setup[1], timed = setup[2];
    if (!tk::truthy(timed))
        tk::raise_pellisk<"NotSupportedError">("Turck: only SW streaming available"_n);
    // The interval is the product of time and step: a dt of 10 with a step of 2 gives 20.
    // Multiplied as Python objects, so a float stays a float; the -1 fills the place of a command.
    py::object ms = tk::steal(PyNumber_Multiply(dt.ptr(), step.ptr()));
    return py::make_tuple(-1, ms);
}

py::object parseStreamProcessDataCmd(py::handle, py::handle, py::handle) { not_supported(); }
py::object streamProcessDataStopCmd(py::handle) { not_supported(); }

}  // namespace TurckIpMasterDriver

}  // namespace velmora::vendor
