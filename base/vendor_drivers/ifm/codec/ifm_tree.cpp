#include "vendor_drivers/ifm/codec/ifm_tree.h"

namespace velmora::ifm {

Path split_path(std::string_view sub) {
    Path path;
    if (!sub.empty() && sub.front() == '/')
        sub.remove_prefix(1);
    if (sub.empty()) {
        path.root = true;
        return path;
    }
    if (sub.back() == '/')
        sub.remove_suffix(1);
    for (;;) {
        std::size_t slash = sub.find('/');
        path.parts.push_back(sub.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        sub.remove_prefix(slash + 1);
    }
    return path;
}

bool has_getset_suffix(std::string_view adr) {
    if (adr.size() <= 8)
        return false;
    std::string_view tail = adr.substr(adr.size() - 8);
    return tail == "/getdata" || tail == "/setdata";
}

std::string_view strip_getset(std::string_view adr) {
    return has_getset_suffix(adr) ? adr.substr(0, adr.size() - 8) : adr;
}

std::string_view last_component(std::string_view adr) {
    std::size_t slash = adr.rfind('/');
    return slash == std::string_view::npos ? adr : adr.substr(slash + 1);
}

std::optional<std::string> shape_service(std::string address, const ListingFilter& filter) {
    if (filter.ident && !filter.ident->empty()) {
        std::size_t n = filter.ident->size();
        if (address.size() < n + 1 || address.compare(address.size() - n, n, *filter.ident) != 0 ||
            address[address.size() - n - 1] != '/')
            return std::nullopt;
    }
    if (filter.stripGetSetData && has_getset_suffix(address))
        address.resize(address.size() - 8);
    if (!filter.strip.empty() && address.compare(0, filter.strip.size(), filter.strip) == 0)
        address.erase(0, filter.strip.size());
    return address;
}

}  // namespace velmora::ifm
