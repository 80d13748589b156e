// A connection of our own to the accessibility bus, spoken directly over
// libdbus. Every call blocks until its reply or a short time-out and nothing
// else is dispatched meanwhile: we add no match rules, so no event reaches
// us, and whatever arrives unasked is dropped. One lock serialises the calls,
// so any thread may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ehr/uia_result.h"

struct DBusConnection;
struct DBusMessage;

namespace omb::ehr {

// An accessible object: the unique bus name of its program and its path.
struct ObjRef {
    std::string bus, path;
    bool operator==(const ObjRef&) const = default;
    bool null() const { return bus.empty() || path.empty() || path == "/org/a11y/atspi/null"; }
};

struct ExtentsRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A reply's values, read in order. A value inside a variant is read as the
// value itself (property replies are variants).
class Reply {
public:
    explicit Reply(DBusMessage* m);
    ~Reply();
    Reply(Reply&& o) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    Reply& operator=(Reply&&) = delete;

    Result<std::string> text();
    Result<std::int32_t> int32();
    Result<std::uint32_t> uint32();
    Result<bool> boolean();
    Result<ObjRef> object();
    Result<std::vector<ObjRef>> objects();          // a(so)
    Result<std::vector<std::uint32_t>> uint32s();  // au
    Result<std::vector<std::string>> texts();       // as
    Result<ExtentsRect> extents();                  // (iiii)

private:
    DBusMessage* msg_;
    struct Iter;
    std::unique_ptr<Iter> it_;
};

using Arg = std::variant<std::int32_t, std::uint32_t, std::string>;

class AtspiBus {
public:
    // Opens the accessibility bus: $AT_SPI_BUS_ADDRESS, else the address the
    // session bus's launcher gives. Never starts a session bus of its own.
    static Result<std::shared_ptr<AtspiBus>> open(int timeout_ms = 1500);
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    Result<Reply> call(const ObjRef& obj, const char* iface, const char* method, const std::vector<Arg>& args = {});
    Result<Reply> property(const ObjRef& obj, const char* iface, const char* name);
    // The process behind a unique bus name (asked of the bus itself).
    Result<std::uint32_t> pid_of(const std::string& bus_name);
    // The desktop: the registry's root, whose children are the programs.
    static ObjRef root();
    int timeout_ms() const { return timeout_ms_; }

private:
    AtspiBus(DBusConnection* c, int timeout_ms) : conn_(c), timeout_ms_(timeout_ms) {}
    Result<Reply> send(DBusMessage* m);

    DBusConnection* conn_;
    int timeout_ms_;
    std::mutex mu_;
};

}  // namespace omb::ehr
