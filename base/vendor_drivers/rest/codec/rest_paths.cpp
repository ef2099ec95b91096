#include "vendor_drivers/rest/codec/rest_paths.h"

namespace velmora::rest {
namespace {

constexpr std::string_view kRoot = "/iolink/v1/";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string text_of(const Part& part) {
    if (const auto* n = std::get_if<long long>(&part))
        return std::to_string(*n);
    return std::get<std::string>(part);
}

// A numeric port counts from 0 inside the drivers and from 1 on the wire.
std::string port_segment(const Part& port) {
    if (const auto* n = std::get_if<long long>(&port))
        return std::to_string(*n + 1);
    return std::get<std::string>(port);
}

}  // namespace

std::string base_adr(const std::optional<std::string>& base) {
    if (!base)
        return std::string(kRoot);
    std::string root = *base;
    if (root.empty() || root.front() != '/')
        root.insert(root.begin(), '/');
    if (root.back() != '/')
        root.push_back('/');
    return root;
}

std::string gateway_adr() { return base_adr() + "gateway/"; }

std::string gateway_event_adr() { return gateway_adr() + "events"; }

std::string masters_adr(const std::optional<std::string>& base) {
    return base_adr(base) + "masters";
}

std::string master_adr(const Part& master, const std::optional<std::string>& base) {
    return masters_adr(base) + "/" + text_of(master) + "/";
}

std::string port_adr(const Part& port, const Part& master, const std::optional<std::string>& base) {
    return master_adr(master, base) + "ports/" + port_segment(port) + "/";
}

std::string devs_adr(const std::optional<std::string>& base) { return base_adr(base) + "devices/"; }

std::string device_alias(const Part& master, const Part& port) {
    return "master" + text_of(master) + "port" + port_segment(port);
}

std::string dev_adr(const std::string& alias, const std::optional<std::string>& base) {
    return devs_adr(base) + alias + "/";
}

std::string param_adr(const Part& index, long long subIdx) {
    std::string adr = "parameters/" + text_of(index);
    if (subIdx > 0)
        adr += "/subindices/" + std::to_string(subIdx);
    return adr + "/value";
}

std::string resource_adr(const Target& target, std::string_view adr,
                         const std::optional<std::string>& base) {
    std::string node;
    Part master = target.master ? *target.master : Part(1LL);
    if (target.alias)
        node = dev_adr(*target.alias, base);
    else if (target.port && target.device)
        node = dev_adr(device_alias(master, *target.port), base);
    else if (target.port)
        node = port_adr(*target.port, master, base);
    else if (target.master)
        node = master_adr(*target.master, base);
    else
        node = base_adr(base);
    if (!adr.empty() && adr.front() == '/')
        adr.remove_prefix(1);
    node += adr;
    return node;
}

std::string help_adr(std::string_view adr, bool port, bool master, bool device) {
    Target target;
    if (device)
        target.alias = "{deviceAlias}";
    if (port)
        target.port = Part(std::string("{portNumber}"));
    if (master || port)
        target.master = Part(std::string("{masterNumber}"));
    // Below the API root, keeping the "/" that ends it.
    return resource_adr(target, adr).substr(kRoot.size() - 1);
}

std::pair<std::string, std::optional<std::string>> split_method(std::string_view adr) {
    if (text_length(adr) >= 5) {
        std::size_t cut = adr.rfind('/');
        std::string_view last = cut == std::string_view::npos ? adr : adr.substr(cut + 1);
        if (last == "get" || last == "set" || last == "post" || last == "delete") {
            std::string head(cut == std::string_view::npos ? std::string_view()
                                                           : adr.substr(0, cut));
            return {head, std::string(last == "set" ? "post" : last)};
        }
    }
    return {std::string(adr), std::nullopt};
}

HelpSpec parse_help(std::string_view adr) {
    HelpSpec spec;
    if (ends_with(adr, "#")) {
        spec.descr = true;
        adr.remove_suffix(1);
    }
    int mode = 0;
    while (ends_with(adr, "?")) {
        adr.remove_suffix(1);
        ++mode;
    }
    spec.mode = mode == 0 ? 1 : mode;
    if (ends_with(adr, "=")) {
        spec.vals = true;
        spec.mode = 3;
        adr.remove_suffix(1);
    }
    spec.adr = std::string(adr);
    return spec;
}

std::size_t text_length(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

}  // namespace velmora::rest
