#include "ehr/uia_find.h"

#include <utf8proc.h>

namespace omb::ehr {

std::string fold_case(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {  // not UTF-8: keep the byte as it is
            out.push_back(static_cast<char>(*p));
            ++p;
            --left;
            continue;
        }
        utf8proc_uint8_t buf[4];
        utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
        p += n;
        left -= n;
    }
    return out;
}

bool contains_folded(const std::string& haystack, const std::string& needle) {
    return fold_case(haystack).find(fold_case(needle)) != std::string::npos;
}

size_t code_points(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool is_ehr_window(const std::string& class_name, const std::string& title) {
    return contains_folded(class_name, "dyalog") || contains_folded(title, "takecare");
}

bool matches(Element& e, const Criteria& c) {
    if (c.auto_id) {
        auto id = e.automation_id();
        if (!id || *id != *c.auto_id) return false;
    }
    if (c.control_type) {
        auto t = e.control_type();
        if (!t || *t != *c.control_type) return false;
    }
    if (c.name) {
        auto n = e.name();
        if (!n) return false;
        if (c.partial_name ? !contains_folded(*n, *c.name) : *n != *c.name) return false;
    }
    return true;
}

namespace {

Status visit_scope(Element& root, Scope scope, const std::function<bool(const ElementPtr&)>& visit) {
    if (scope == Scope::descendants) return root.walk_descendants(visit);
    auto kids = root.children();
    if (!kids) return kids.err();
    for (const ElementPtr& k : *kids)
        if (!visit(k)) break;
    return {};
}

}  // namespace

Result<ElementPtr> find_first(Element& root, const Criteria& c, Scope scope) {
    ElementPtr found;
    Status st = visit_scope(root, scope, [&](const ElementPtr& e) {
        if (!matches(*e, c)) return true;
        found = e;
        return false;
    });
    if (!found && !st) return st.err();
    return found;
}

Result<std::vector<ElementPtr>> find_all(Element& root, const Criteria& c, Scope scope,
                                         std::vector<ElementPtr>* partial) {
    std::vector<ElementPtr> out;
    Status st = visit_scope(root, scope, [&](const ElementPtr& e) {
        if (matches(*e, c)) out.push_back(e);
        return true;
    });
    if (!st) {
        if (partial) *partial = std::move(out);
        return st.err();
    }
    return out;
}

Status Element::walk_descendants(const std::function<bool(const ElementPtr&)>& visit) {
    // Iterative pre-order, so a deep tree cannot exhaust the stack.
    auto top = children();
    if (!top) return top.err();
    std::vector<std::vector<ElementPtr>> stack{std::move(*top)};
    std::vector<size_t> pos{0};
    while (!stack.empty()) {
        if (pos.back() == stack.back().size()) {
            stack.pop_back();
            pos.pop_back();
            continue;
        }
        ElementPtr e = stack.back()[pos.back()++];
        if (!e) continue;
        if (!visit(e)) return {};
        auto kids = e->children();
        if (!kids) return kids.err();
        if (!kids->empty()) {
            stack.push_back(std::move(*kids));
            pos.push_back(0);
        }
    }
    return {};
}

}  // namespace omb::ehr
