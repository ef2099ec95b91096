#include "check.h"
#include "vendor_drivers/ifm/codec/ifm_tree.h"

#include <memory>
#include <stdexcept>

using namespace velmora::ifm;

namespace {

// A tree of plain structures, walked through the same policy interface as
// decoded JSON.
struct TNode {
    std::string id, type;
    bool hasSubs = false;
    std::vector<std::shared_ptr<TNode>> subs;
};
using P = std::shared_ptr<TNode>;

P node(std::string id, std::string type, std::vector<P> subs = {}, bool hasSubs = true) {
    auto n = std::make_shared<TNode>();
    n->id = std::move(id);
    n->type = std::move(type);
    n->subs = std::move(subs);
    n->hasSubs = hasSubs && (!n->subs.empty() || n->type != "service");
    return n;
}
P service(std::string id) { return node(std::move(id), "service", {}, false); }
P data(std::string id, std::vector<P> subs) { return node(std::move(id), "data", std::move(subs)); }

struct Policy {
    using Node = P;
    using List = const std::vector<P>*;
    bool subs(const Node& n, List& out) {
        if (!n->hasSubs)
            return false;
        out = &n->subs;
        return true;
    }
    std::size_t size(const List& l) { return l->size(); }
    Node at(const List& l, std::size_t i) { return (*l)[i]; }
    std::string_view identifier(const Node& n) { return n->id; }
    bool is_service(const Node& n) { return n->type == "service"; }
};

P sample() {
    return node("", "root",
                {
                    node("deviceinfo", "structure",
                         {
                             data("productcode", {service("getdata")}),
                             data("fieldbustype", {service("getdata"), service("setdata")}),
                             service("reboot"),
                         }),
                    node("devicetag", "structure",
                         {
                             data("applicationtag", {service("getdata"), service("setdata")}),
                         }),
                    node("twin", "structure", {data("a", {service("getdata")})}),
                    node("twin", "structure", {data("b", {service("getdata")})}),
                    node("empty", "structure", {}),
                });
}

std::vector<std::string> all(const P& tree, std::string_view sub, ListingFilter f = {}) {
    Policy a;
    auto found = descend(a, tree, split_path(sub));
    const std::vector<P>* subs = nullptr;
    a.subs(found.second, subs);
    std::string pre;
    if (found.first != Found::Root) {
        pre = "/";
        pre += split_path(sub).parts[0];
    }
    return list_services(a, subs, pre, f, [](const P&) { throw std::runtime_error("subs"); });
}

}  // namespace

TEST_CASE("ifm tree: path spellings") {
    for (const char* p : {"deviceinfo/fieldbustype", "/deviceinfo/fieldbustype",
                          "deviceinfo/fieldbustype/", "/deviceinfo/fieldbustype/"}) {
        Path path = split_path(p);
        CHECK(!path.root);
        CHECK_EQ(path.parts.size(), std::size_t{2});
        CHECK_EQ(path.parts[1], std::string_view("fieldbustype"));
    }
    CHECK(split_path("").root);
    CHECK(split_path("/").root);
    Path doubled = split_path("a//b");
    CHECK_EQ(doubled.parts.size(), std::size_t{3});
    CHECK_EQ(doubled.parts[1], std::string_view(""));
}

TEST_CASE("ifm tree: get/set suffixes") {
    CHECK(has_getset_suffix("/a/getdata"));
    CHECK(has_getset_suffix("x/setdata"));
    CHECK(!has_getset_suffix("/getdata"));
    CHECK(!has_getset_suffix("/a/xetdata"));
    CHECK_EQ(strip_getset("/a/b/getdata"), std::string_view("/a/b"));
    CHECK_EQ(strip_getset("/getdata"), std::string_view("/getdata"));
    CHECK_EQ(last_component("/a/b/c"), std::string_view("c"));
    CHECK_EQ(last_component("c"), std::string_view("c"));
}

TEST_CASE("ifm tree: descent takes the first of equal siblings") {
    Policy a;
    P tree = sample();
    auto hit = descend(a, tree, split_path("twin/a"));
    CHECK(hit.first == Found::Node);
    CHECK_EQ(hit.second->id, std::string("a"));
    CHECK(descend(a, tree, split_path("twin/b")).first == Found::Missing);
    CHECK(descend(a, tree, split_path("deviceinfo/reboot/more")).first == Found::Missing);
    CHECK(descend(a, tree, split_path("/")).first == Found::Root);
}

TEST_CASE("ifm tree: listing, depth first in tree order, with filters") {
    P tree = sample();
    auto list = all(tree, "deviceinfo");
    CHECK_EQ(list.size(), std::size_t{4});
    CHECK_EQ(list[0], std::string("/deviceinfo/productcode/getdata"));
    CHECK_EQ(list[2], std::string("/deviceinfo/fieldbustype/setdata"));
    CHECK_EQ(list[3], std::string("/deviceinfo/reboot"));
    ListingFilter reads;
    reads.ident = "getdata";
    CHECK_EQ(all(tree, "deviceinfo", reads).size(), std::size_t{2});
    ListingFilter stripped;
    stripped.stripGetSetData = true;
    stripped.strip = "/deviceinfo/";
    auto s = all(tree, "deviceinfo", stripped);
    CHECK_EQ(s[1], std::string("fieldbustype"));
    CHECK_EQ(s[2], std::string("fieldbustype"));
    CHECK_EQ(s[3], std::string("reboot"));
    // "getdata" alone is no suffix to strip: an ident must follow a "/".
    ListingFilter odd;
    odd.ident = "etdata";
    CHECK(all(tree, "deviceinfo", odd).empty());
}

TEST_CASE("ifm tree: a deep tree is walked without recursion") {
    P root = node("", "root");
    P at = root;
    for (int i = 0; i < 200000; ++i) {
        P next = node("n", "structure");
        at->subs.push_back(next);
        at = next;
    }
    at->subs.push_back(service("getdata"));
    Policy a;
    const std::vector<P>* subs = nullptr;
    a.subs(root, subs);
    auto list = list_services(a, subs, "", ListingFilter{}, [](const P&) {});
    CHECK_EQ(list.size(), std::size_t{1});
    CHECK_EQ(list[0].size(), std::size_t{200000 * 2 + 8});
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "n/";
    deep += "getdata";
    CHECK(descend(a, root, split_path(deep)).first == Found::Node);
    // Dismantle iteratively: shared_ptr chains would recurse in their destructors.
    while (!root->subs.empty()) {
        P next = root->subs.front();
        root->subs.clear();
        root = next;
    }
}
