// Unit tests of the port range rule and its text.
#include "check.h"

#include "driver_base/master/codec/ports.h"

#include <string>

using namespace velmora::master;

TEST_CASE("master: port range, from the end where allowed") {
    struct Row {
        long port, numPorts;
        bool fromEnd, in;
    };
    // With fromEnd set, negative ports count back from the end: for 4 ports, -4 is still in and -5
    // is out. With 0 ports nothing is in range, not even port 0.
    for (const Row& r : {Row{0, 4, false, true}, Row{3, 4, false, true}, Row{4, 4, false, false},
                         Row{-1, 4, false, false}, Row{-1, 4, true, true}, Row{-4, 4, true, true},
                         Row{-5, 4, true, false}, Row{99, 4, true, false}, Row{0, 0, true, false}})
        CHECK_EQ(port_in_range(r.port, r.numPorts, r.fromEnd), r.in);
}

TEST_CASE("master: port range text in the user's numbering") {
    // The last argument is the number of the first port. It is added to the zero-based port and to
    // both bounds, so 16 of 16 ports reads as 17, valid 1..16.
    CHECK_EQ(port_range_text(16, 16, 1), std::string("Port out of range: 17 (valid: 1..16)"));
    CHECK_EQ(port_range_text(16, 16, 0), std::string("Port out of range: 16 (valid: 0..15)"));
    CHECK_EQ(port_range_text(-1, 16, 1), std::string("Port out of range: 0 (valid: 1..16)"));
    CHECK_EQ(port_range_text(-1, 16, 0), std::string("Port out of range: -1 (valid: 0..15)"));
    // A port given as text is shown as it is, without the shift.
    CHECK_EQ(port_range_text("'1'", 4, 1), std::string("Port out of range: '1' (valid: 1..4)"));
}
