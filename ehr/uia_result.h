// Every read of another program's controls can fail; a failure carries its
// error text instead of throwing, so no exception crosses an operation.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace omb::ehr {

// fail_safe: the pointer sat in a screen corner, so a synthetic action was
// refused; the caller ends what it was doing instead of trying a fall-back.
enum class ErrorKind { failed, fail_safe };

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::failed;
};

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_.text; }
    ErrorKind kind() const { return error_.kind; }
    const Error& err() const { return error_; }

private:
    std::optional<T> value_;
    Error error_;
};

// The outcome of an operation that returns nothing.
class Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), error_(std::move(error)) {}
    static Status success() { return {}; }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.text; }
    ErrorKind kind() const { return error_.kind; }
    bool fail_safe() const { return failed_ && error_.kind == ErrorKind::fail_safe; }
    const Error& err() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

inline Error fail(std::string text) { return Error{std::move(text), ErrorKind::failed}; }

}  // namespace omb::ehr
