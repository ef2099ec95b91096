/*
 * Compares the address builders of the REST codec with literal paths; nothing is sent. The first
 * cases cover the building blocks (root, masters, ports, devices, parameters), then resource_adr,
 * which chooses among them by the fields of a Target. The last ones go the other way and take a
 * typed address apart: split_method removes a method at its end, parse_help the help marks.
 */
#include "check.h"
#include "vendor_drivers/rest/codec/rest_paths.h"

#include <string>

using namespace velmora::rest;

namespace {
// Makes a std::string, so that comparisons go by content and not by pointer, and so that a Part
// can hold text instead of a number.
std::string s(const char* text) { return text; }
}  // namespace

TEST_CASE("rest paths: API root and lists") {
    CHECK_EQ(base_adr(), s("/iolink/v1/"));
    // Slashes around the root are optional and end up as one on each side. An empty root and "/"
    // both give "/", not "//".
    for (const char* root : {"api", "/api", "api/", "/api/"})
        CHECK_EQ(base_adr(std::string(root)), s("/api/"));
    CHECK_EQ(base_adr(std::string("")), s("/"));
    CHECK_EQ(base_adr(std::string("/")), s("/"));
    CHECK_EQ(gateway_adr(), s("/iolink/v1/gateway/"));
    CHECK_EQ(gateway_event_adr(), s("/iolink/v1/gateway/events"));
    CHECK_EQ(masters_adr(), s("/iolink/v1/masters"));
    CHECK_EQ(masters_adr(std::string("x")), s("/x/masters"));
    CHECK_EQ(devs_adr(), s("/iolink/v1/devices/"));
}

TEST_CASE("rest paths: masters, ports and devices") {
    CHECK_EQ(master_adr(Part(1LL)), s("/iolink/v1/masters/1/"));
    CHECK_EQ(master_adr(Part(2LL), std::string("x")), s("/x/masters/2/"));
    // A numeric port counts from 0 and is raised by one in the path, so 3 becomes ports/4. Master
    // numbers go in unchanged, with 1 as the default, and a text such as X1 is used as it stands.
    CHECK_EQ(port_adr(Part(0LL)), s("/iolink/v1/masters/1/ports/1/"));
    CHECK_EQ(port_adr(Part(3LL)), s("/iolink/v1/masters/1/ports/4/"));
    CHECK_EQ(port_adr(Part(0LL), Part(2LL)), s("/iolink/v1/masters/2/ports/1/"));
    CHECK_EQ(port_adr(Part(s("X1"))), s("/iolink/v1/masters/1/ports/X1/"));
    CHECK_EQ(device_alias(Part(1LL), Part(0LL)), s("master1port1"));
    CHECK_EQ(device_alias(Part(2LL), Part(7LL)), s("master2port8"));
    CHECK_EQ(dev_adr("pump"), s("/iolink/v1/devices/pump/"));
    CHECK_EQ(dev_adr("a b/c"), s("/iolink/v1/devices/a b/c/"));  // not escaped
}

TEST_CASE("rest paths: parameters, subindex only when positive") {
    // The result has no root and no leading slash, so it can be appended to a device address.
    // Subindex 0 and negative ones address the whole parameter.
    CHECK_EQ(param_adr(Part(16LL), 0), s("parameters/16/value"));
    CHECK_EQ(param_adr(Part(16LL), 2), s("parameters/16/subindices/2/value"));
    CHECK_EQ(param_adr(Part(24LL), -1), s("parameters/24/value"));
    CHECK_EQ(param_adr(Part(s("Name")), 1), s("parameters/Name/subindices/1/value"));
}

TEST_CASE("rest paths: resource of the command set") {
    Target none;
    CHECK_EQ(resource_adr(none, "gateway/capabilities"), s("/iolink/v1/gateway/capabilities"));
    CHECK_EQ(resource_adr(none, "/gateway/capabilities"), s("/iolink/v1/gateway/capabilities"));
    CHECK_EQ(resource_adr(none, "//x"), s("/iolink/v1//x"));  // one "/" dropped
    CHECK_EQ(resource_adr(none, "/gateway/identification", std::string("api")),
             s("/api/gateway/identification"));
    // The fields are port, master, device flag and alias, in this order.
    Target master{std::nullopt, Part(1LL), false, std::nullopt};
    CHECK_EQ(resource_adr(master, "identification"), s("/iolink/v1/masters/1/identification"));
    Target port{Part(1LL), Part(1LL), false, std::nullopt};
    CHECK_EQ(resource_adr(port, "status"), s("/iolink/v1/masters/1/ports/2/status"));
    // The text "3" stays 3, while the number 1 above became port 2: the shift applies to numbers
    // alone.
    Target text_port{Part(s("3")), Part(1LL), false, std::nullopt};
    CHECK_EQ(resource_adr(text_port, "status"), s("/iolink/v1/masters/1/ports/3/status"));
    Target device{Part(1LL), Part(1LL), true, std::nullopt};
    CHECK_EQ(resource_adr(device, "identification"),
             s("/iolink/v1/devices/master1port2/identification"));
    // An alias is enough to address a device: the flag is false here, and port and master are
    // ignored.
    Target alias{Part(1LL), Part(1LL), false, s("sensor34")};
    CHECK_EQ(resource_adr(alias, "/identification"),
             s("/iolink/v1/devices/sensor34/identification"));
    // a port without a master number: master 1
    Target bare{Part(0LL), std::nullopt, false, std::nullopt};
    CHECK_EQ(resource_adr(bare, "status"), s("/iolink/v1/masters/1/ports/1/status"));
    bare.device = true;
    CHECK_EQ(resource_adr(bare, ""), s("/iolink/v1/devices/master1port1/"));
    // device without a port has no effect
    Target lone{std::nullopt, std::nullopt, true, std::nullopt};
    CHECK_EQ(resource_adr(lone, "x"), s("/iolink/v1/x"));
}

TEST_CASE("rest paths: help addresses with placeholders") {
    CHECK_EQ(help_adr("", false, false, false), s("/"));
    CHECK_EQ(help_adr("/masters", false, false, false), s("/masters"));
    // The flags stand for port, master and device. A port brings its master along, and when all
    // three are set the device wins.
    CHECK_EQ(help_adr("status", true, false, false),
             s("/masters/{masterNumber}/ports/{portNumber}/status"));
    CHECK_EQ(help_adr("capabilities", false, true, false),
             s("/masters/{masterNumber}/capabilities"));
    CHECK_EQ(help_adr("", true, true, true), s("/devices/{deviceAlias}/"));
}

TEST_CASE("rest paths: method suffixes") {
    auto check = [](const char* adr, const char* head, const char* method) {
        auto [a, m] = split_method(adr);
        CHECK_EQ(a, std::string(head));
        // "-" stands for no method on both sides, so a nullptr in the table means that the address
        // must come back whole.
        CHECK_EQ(m.value_or("-"), std::string(method ? method : "-"));
    };
    check("gateway/reboot/post", "gateway/reboot", "post");
    // "set" is another word for post. A "put" at the end, two lines of checks further on, is no
    // known method and stays part of the address.
    check("gateway/configuration/set", "gateway/configuration", "post");
    check("x/get", "x", "get");           // five characters
    check("/get", "/get", nullptr);       // four
    check("/gateway/identification", "/gateway/identification", nullptr);
    check("/gateway/x/put", "/gateway/x/put", nullptr);
    // A bare method leaves an empty address, although no slash precedes it.
    check("delete", "", "delete");
    check("ä/get", "ä", "get");           // five characters, six bytes
}

TEST_CASE("rest paths: help suffixes") {
    auto spec = parse_help("");
    CHECK(spec.adr.empty() && spec.mode == 1 && !spec.descr && !spec.vals);
    spec = parse_help("?");
    CHECK(spec.adr.empty() && spec.mode == 1);
    spec = parse_help("??");
    // The number of question marks is the mode, and an address without any gets mode 1 like a
    // single one.
    CHECK_EQ(spec.mode, 2);
    spec = parse_help("gateway/identification????");
    CHECK(spec.adr == "gateway/identification" && spec.mode == 4);
    spec = parse_help("nothing??#");
    CHECK(spec.adr == "nothing" && spec.mode == 2 && spec.descr);
    spec = parse_help("identification=");
    // "=" asks for the values and sets mode 3 by itself; in "x=?#" the single question mark does
    // not lower it to 1.
    CHECK(spec.adr == "identification" && spec.mode == 3 && spec.vals && !spec.descr);
    spec = parse_help("x=?#");
    CHECK(spec.adr == "x" && spec.mode == 3 && spec.vals && spec.descr);
    // The marks are taken off from the end, "#" first. Here the end is "?", so the "#" before it
    // remains in the address.
    spec = parse_help("#?");  // "#" only counts at the end
    CHECK(spec.adr == "#" && spec.mode == 1 && !spec.descr);
}
