// Resource paths of the IO-Link JSON REST API, and the address forms of the
// command set: browse addresses with placeholders, method suffixes and the
// help suffixes ("?", "#", "=").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace velmora::rest {

// A path segment given as a number (0-based port, master number, index) or as
// text, which goes into the path unchanged.
using Part = std::variant<long long, std::string>;

// The API root: "/iolink/v1/" without a base, else the base with a leading and
// a trailing "/" added where missing ("" gives "/").
std::string base_adr(const std::optional<std::string>& base = std::nullopt);
std::string gateway_adr();        // /iolink/v1/gateway/
std::string gateway_event_adr();  // /iolink/v1/gateway/events
std::string masters_adr(const std::optional<std::string>& base = std::nullopt);
// masters + "/" + number + "/"; a master number is written unchanged.
std::string master_adr(const Part& master, const std::optional<std::string>& base = std::nullopt);
// The port address: a numeric port p as p + 1, a text port unchanged.
std::string port_adr(const Part& port, const Part& master = Part(1LL),
                     const std::optional<std::string>& base = std::nullopt);
std::string devs_adr(const std::optional<std::string>& base = std::nullopt);
// The alias of the device on (master, 0-based port): "master" + m + "port" + (p + 1).
std::string device_alias(const Part& master, const Part& port);
// devices/ + alias + "/": a text alias as it is.
std::string dev_adr(const std::string& alias,
                    const std::optional<std::string>& base = std::nullopt);
// parameters/<index>[/subindices/<sub>]/value, relative; subindex only when > 0.
std::string param_adr(const Part& index, long long subIdx);

// The resource of the command set's getValue, setValue and execService:
// a device alias wins, then a port (device or port address), then a master
// number, else the base; one leading "/" of adr is dropped. A port without a
// master number counts as master 1.
struct Target {
    std::optional<Part> port;
    std::optional<Part> master;
    bool device = false;                 // the device of (master, port)
    std::optional<std::string> alias;    // a device alias given as text
};
std::string resource_adr(const Target& target, std::string_view adr,
                         const std::optional<std::string>& base = std::nullopt);

// The address in the form of the description's path keys: adr below
// "/devices/{deviceAlias}/", "/masters/{masterNumber}/ports/{portNumber}/",
// "/masters/{masterNumber}/" or "/", by the first flag set in that order.
std::string help_adr(std::string_view adr, bool port, bool master, bool device);

// Splits a trailing "/get", "/set", "/post" or "/delete" off an address of at
// least five characters: (address, method), "set" giving "post".
std::pair<std::string, std::optional<std::string>> split_method(std::string_view adr);

// The suffixes of a help address, read from the right: "#" (descriptions),
// then "?" repeated (the level), then "=" (level 3 with values).
struct HelpSpec {
    std::string adr;
    int mode = 1;
    bool descr = false;
    bool vals = false;
};
HelpSpec parse_help(std::string_view adr);

// Characters of a UTF-8 text (code points).
std::size_t text_length(std::string_view utf8);

}  // namespace velmora::rest
