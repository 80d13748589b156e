#include "ehr/atspi_bus.h"

#include <cstdlib>

#include <dbus/dbus.h>

namespace omb::ehr {

namespace {

Error dbus_fail(DBusError& e, const std::string& what) {
    std::string t = what + ": " + (dbus_error_is_set(&e) && e.message ? e.message : "failed");
    dbus_error_free(&e);
    return fail(t);
}

// A private connection to `address`, registered with its bus.
Result<DBusConnection*> connect(const std::string& address, const char* what) {
    DBusError e;
    dbus_error_init(&e);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &e);
    if (!c) return dbus_fail(e, what);
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    if (!dbus_bus_register(c, &e)) {
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return dbus_fail(e, what);
    }
    return c;
}

void close_connection(DBusConnection* c) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

Result<std::string> a11y_address(int timeout_ms) {
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return std::string(a);
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) return fail("no D-Bus session");
    auto c = connect(session, "session bus");
    if (!c) return c.err();
    DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusError e;
    dbus_error_init(&e);
    // The launcher may first have to start the bus: allow it a little longer.
    DBusMessage* r = dbus_connection_send_with_reply_and_block(*c, m, timeout_ms * 3, &e);
    dbus_message_unref(m);
    close_connection(*c);
    if (!r) return dbus_fail(e, "accessibility bus address");
    const char* addr = nullptr;
    bool got = dbus_message_get_args(r, &e, DBUS_TYPE_STRING, &addr, DBUS_TYPE_INVALID);
    std::string out = got && addr ? addr : "";
    dbus_message_unref(r);
    if (!got) return dbus_fail(e, "accessibility bus address");
    if (out.empty()) return fail("accessibility bus address: empty");
    return out;
}

}  // namespace

struct Reply::Iter {
    DBusMessageIter top;
    bool started = false, valid = false;
};

Reply::Reply(DBusMessage* m) : msg_(m), it_(std::make_unique<Iter>()) {}
Reply::~Reply() {
    if (msg_) dbus_message_unref(msg_);
}
Reply::Reply(Reply&& o) noexcept : msg_(o.msg_), it_(std::move(o.it_)) { o.msg_ = nullptr; }

namespace {

// Steps into variants; `it` then points at the value itself.
void unwrap(DBusMessageIter& it) {
    while (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&it, &inner);
        it = inner;
    }
}

template <class T>
Result<T> basic(DBusMessageIter& it, int type, const char* what) {
    unwrap(it);
    if (dbus_message_iter_get_arg_type(&it) != type) return fail(std::string("reply: no ") + what);
    T v{};
    dbus_message_iter_get_basic(&it, &v);
    return v;
}

Result<ObjRef> read_object(DBusMessageIter& it) {
    unwrap(it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) return fail("reply: no object");
    DBusMessageIter s;
    dbus_message_iter_recurse(&it, &s);
    ObjRef o;
    const char* v = nullptr;
    if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_STRING) return fail("reply: bad object");
    dbus_message_iter_get_basic(&s, &v);
    o.bus = v ? v : "";
    dbus_message_iter_next(&s);
    if (dbus_message_iter_get_arg_type(&s) != DBUS_TYPE_OBJECT_PATH) return fail("reply: bad object");
    dbus_message_iter_get_basic(&s, &v);
    o.path = v ? v : "";
    return o;
}

// Calls `each` on every element of the array at `it`.
template <class F>
Status for_array(DBusMessageIter& it, F each) {
    unwrap(it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return fail("reply: no array");
    DBusMessageIter a;
    dbus_message_iter_recurse(&it, &a);
    while (dbus_message_iter_get_arg_type(&a) != DBUS_TYPE_INVALID) {
        if (Status s = each(a); !s) return s;
        dbus_message_iter_next(&a);
    }
    return {};
}

}  // namespace

// Each reader takes the next value of the reply.
#define OMB_NEXT_ITER()                                                             \
    if (!msg_) return fail("no reply");                                             \
    if (!it_->started) {                                                            \
        it_->started = true;                                                        \
        it_->valid = dbus_message_iter_init(msg_, &it_->top);                       \
    } else if (it_->valid) {                                                        \
        it_->valid = dbus_message_iter_next(&it_->top);                             \
    }                                                                               \
    if (!it_->valid) return fail("reply: too few values");                          \
    DBusMessageIter it = it_->top

Result<std::string> Reply::text() {
    OMB_NEXT_ITER();
    unwrap(it);
    int t = dbus_message_iter_get_arg_type(&it);
    if (t != DBUS_TYPE_STRING && t != DBUS_TYPE_OBJECT_PATH) return fail("reply: no text");
    const char* v = nullptr;
    dbus_message_iter_get_basic(&it, &v);
    return std::string(v ? v : "");
}
Result<std::int32_t> Reply::int32() {
    OMB_NEXT_ITER();
    return basic<dbus_int32_t>(it, DBUS_TYPE_INT32, "integer");
}
Result<std::uint32_t> Reply::uint32() {
    OMB_NEXT_ITER();
    return basic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, "integer");
}
Result<bool> Reply::boolean() {
    OMB_NEXT_ITER();
    auto b = basic<dbus_bool_t>(it, DBUS_TYPE_BOOLEAN, "truth value");
    if (!b) return b.err();
    return *b != 0;
}
Result<ObjRef> Reply::object() {
    OMB_NEXT_ITER();
    return read_object(it);
}
Result<std::vector<ObjRef>> Reply::objects() {
    OMB_NEXT_ITER();
    std::vector<ObjRef> out;
    Status s = for_array(it, [&](DBusMessageIter& e) -> Status {
        auto o = read_object(e);
        if (!o) return o.err();
        out.push_back(*o);
        return {};
    });
    if (!s) return s.err();
    return out;
}
Result<std::vector<std::uint32_t>> Reply::uint32s() {
    OMB_NEXT_ITER();
    std::vector<std::uint32_t> out;
    Status s = for_array(it, [&](DBusMessageIter& e) -> Status {
        auto v = basic<dbus_uint32_t>(e, DBUS_TYPE_UINT32, "integer");
        if (!v) return v.err();
        out.push_back(*v);
        return {};
    });
    if (!s) return s.err();
    return out;
}
Result<std::vector<std::string>> Reply::texts() {
    OMB_NEXT_ITER();
    std::vector<std::string> out;
    Status s = for_array(it, [&](DBusMessageIter& e) -> Status {
        auto v = basic<const char*>(e, DBUS_TYPE_STRING, "text");
        if (!v) return v.err();
        out.emplace_back(*v ? *v : "");
        return {};
    });
    if (!s) return s.err();
    return out;
}
Result<ExtentsRect> Reply::extents() {
    OMB_NEXT_ITER();
    unwrap(it);
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) return fail("reply: no rectangle");
    DBusMessageIter s;
    dbus_message_iter_recurse(&it, &s);
    int v[4];
    for (int i = 0; i < 4; ++i) {
        auto n = basic<dbus_int32_t>(s, DBUS_TYPE_INT32, "rectangle");
        if (!n) return n.err();
        v[i] = *n;
        dbus_message_iter_next(&s);
    }
    return ExtentsRect{v[0], v[1], v[2], v[3]};
}

#undef OMB_NEXT_ITER

Result<std::shared_ptr<AtspiBus>> AtspiBus::open(int timeout_ms) {
    dbus_threads_init_default();
    auto addr = a11y_address(timeout_ms);
    if (!addr) return addr.err();
    auto c = connect(*addr, "accessibility bus");
    if (!c) return c.err();
    return std::shared_ptr<AtspiBus>(new AtspiBus(*c, timeout_ms));
}

AtspiBus::~AtspiBus() { close_connection(conn_); }

ObjRef AtspiBus::root() { return {"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}; }

Result<Reply> AtspiBus::send(DBusMessage* m) {
    if (!m) return fail("out of memory");
    DBusError e;
    dbus_error_init(&e);
    std::lock_guard<std::mutex> g(mu_);
    DBusMessage* r = dbus_connection_send_with_reply_and_block(conn_, m, timeout_ms_, &e);
    dbus_message_unref(m);
    // Messages we did not ask for were queued while we waited; none is handled.
    while (DBusMessage* other = dbus_connection_pop_message(conn_)) dbus_message_unref(other);
    if (!r) return dbus_fail(e, "no reply");
    return Reply(r);
}

Result<Reply> AtspiBus::call(const ObjRef& obj, const char* iface, const char* method, const std::vector<Arg>& args) {
    if (obj.null()) return fail("no object");
    DBusMessage* m = dbus_message_new_method_call(obj.bus.c_str(), obj.path.c_str(), iface, method);
    if (!m) return fail("bad object");
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    for (const Arg& a : args) {
        bool ok = true;
        if (auto* i = std::get_if<std::int32_t>(&a)) {
            dbus_int32_t v = *i;
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &v);
        } else if (auto* u = std::get_if<std::uint32_t>(&a)) {
            dbus_uint32_t v = *u;
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &v);
        } else {
            const std::string& s = std::get<std::string>(a);
            // libdbus aborts the process on a string that is not UTF-8.
            if (!dbus_validate_utf8(s.c_str(), nullptr) || s.find('\0') != std::string::npos) {
                dbus_message_unref(m);
                return fail("text is not UTF-8");
            }
            const char* p = s.c_str();
            ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &p);
        }
        if (!ok) {
            dbus_message_unref(m);
            return fail("out of memory");
        }
    }
    auto r = send(m);
    if (!r) return fail(std::string(method) + ": " + r.error());
    return r;
}

Result<Reply> AtspiBus::property(const ObjRef& obj, const char* iface, const char* name) {
    auto r = call(obj, "org.freedesktop.DBus.Properties", "Get", {std::string(iface), std::string(name)});
    if (!r) return fail(std::string(name) + ": " + r.error());
    return r;
}

Result<std::uint32_t> AtspiBus::pid_of(const std::string& bus_name) {
    ObjRef bus{"org.freedesktop.DBus", "/org/freedesktop/DBus"};
    auto r = call(bus, "org.freedesktop.DBus", "GetConnectionUnixProcessID", {bus_name});
    if (!r) return r.err();
    return r.value().uint32();
}

}  // namespace omb::ehr
