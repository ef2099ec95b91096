// The ifm service tree: paths, service addresses and the walks over the tree.
//
// The walks are templates over an access policy, so the same code runs over
// decoded JSON in the module and over plain structures in the unit tests. A
// policy `A` offers:
//
//   A::Node, A::List                      copyable handles
//   bool subs(const Node&, List& out)     the node's "subs", false when it has none
//   std::size_t size(const List&), Node at(const List&, std::size_t)
//   std::string_view identifier(const Node&)   its "identifier" (may throw)
//   bool is_service(const Node&)          its "type" is "service" (may throw)
//
// Walks never recurse: a tree of any depth is walked with a stack on the heap.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ifm {

// A descent path: `root` for the empty path and "/", else the identifiers
// (one leading and one trailing "/" ignored, empty components kept).
struct Path {
    bool root = false;
    std::vector<std::string_view> parts;
};
Path split_path(std::string_view sub);

// Whether `adr` is longer than 8 characters and ends with "/getdata" or
// "/setdata"; `adr` without those 8 characters when it does.
bool has_getset_suffix(std::string_view adr);
std::string_view strip_getset(std::string_view adr);

// The last "/"-separated component of an address.
std::string_view last_component(std::string_view adr);

// Result of a descent: the node reached, or why there is none.
enum class Found { Root, Node, Missing };

// The node at `path` below `tree` (Part of a descent: the first child with a
// matching identifier is taken, later siblings are never looked at).
template <class A>
std::pair<Found, typename A::Node> descend(A& a, const typename A::Node& tree, const Path& path) {
    if (path.root)
        return {Found::Root, tree};
    typename A::Node node = tree;
    for (std::string_view part : path.parts) {
        typename A::List subs{};
        if (!a.subs(node, subs))
            return {Found::Missing, node};
        bool hit = false;
        for (std::size_t i = 0, n = a.size(subs); i < n; ++i) {
            typename A::Node child = a.at(subs, i);
            if (a.identifier(child) == part) {
                node = child;
                hit = true;
                break;
            }
        }
        if (!hit)
            return {Found::Missing, node};
    }
    return {Found::Node, node};
}

// What a service listing keeps and how it shapes the addresses it keeps.
struct ListingFilter {
    std::optional<std::string_view> ident;  // keep only addresses ending in "/" + ident
    bool stripGetSetData = false;
    std::string_view strip;                 // removed from the front when it starts an address
};

// Keeps or drops one service address; the shaped address when kept.
std::optional<std::string> shape_service(std::string address, const ListingFilter& filter);

// The service addresses below `subs`, depth first, children in tree order:
// a service child is taken (through the filter) as pre + "/" + identifier,
// any other child is descended into with that address as its prefix. A
// child without "subs" that is not a service is handed to `no_subs`, which
// raises (the listing cannot walk it).
template <class A, class NoSubs>
std::vector<std::string> list_services(A& a, const typename A::List& subs, std::string pre,
                                       const ListingFilter& filter, NoSubs no_subs) {
    // One path buffer for the whole walk: a frame keeps the length of its prefix.
    struct Frame {
        typename A::List list;
        std::size_t next;
        std::size_t size;
        std::size_t prefix;
    };
    std::vector<std::string> out;
    std::string path = std::move(pre);
    std::vector<Frame> stack;
    stack.push_back({subs, 0, a.size(subs), path.size()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.size) {
            stack.pop_back();
            continue;
        }
        typename A::Node child = a.at(top.list, top.next++);
        path.resize(top.prefix);
        path += '/';
        path += a.identifier(child);
        if (a.is_service(child)) {
            if (std::optional<std::string> kept = shape_service(path, filter))
                out.push_back(std::move(*kept));
            continue;
        }
        typename A::List inner{};
        if (!a.subs(child, inner))
            no_subs(child);
        std::size_t n = a.size(inner);
        stack.push_back({std::move(inner), 0, n, path.size()});
    }
    return out;
}

}  // namespace velmora::ifm
