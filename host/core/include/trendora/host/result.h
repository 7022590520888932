// What the host's operations that can fail answer: a value (or just success), or the reason they
// failed, as one line a person reads ("out/clip.mp4: Permission denied"). The one way the host's
// parts report failure to their callers; nothing they call throws past them.
#pragma once

#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace trendora::host {

// Why an operation failed.
struct Failure {
    std::string reason;
};

inline Failure Fail(std::string reason) { return Failure{std::move(reason)}; }

// E is what a failure carries: a Failure (its reason) for most, or a structured error where the
// caller needs more than a line to read (where in a file it went wrong).
template <typename T = void, typename E = Failure>
class [[nodiscard]] Result {
public:
    // Implicit both ways, so that a function returns its value or host::Fail(...) straight.
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    // The value; only when Ok().
    T& Value() { return std::get<0>(state_); }
    const T& Value() const { return std::get<0>(state_); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() { return Value(); }
    const T& operator*() const { return Value(); }
    // Why it failed (a Failure's reason, or the error itself); only when not Ok().
    const auto& Error() const {
        if constexpr (std::is_same_v<E, Failure>) {
            return std::get<1>(state_).reason;
        } else {
            return std::get<1>(state_);
        }
    }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;  // success
    Result(E error) : error_(std::move(error)), ok_(false) {}

    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Why it failed, as for a value; a default E (an empty reason) when Ok().
    const auto& Error() const {
        if constexpr (std::is_same_v<E, Failure>) {
            return error_.reason;
        } else {
            return error_;
        }
    }

private:
    E error_;
    bool ok_ = true;
};

// What a task of several writes says when it is done: a line per thing written ("out/line.gif
// (640x360, 80 GIF frame(s))") and per failure ("--gif out/line.gif: cannot write: No space left
// on device").
struct Report {
    std::vector<std::string> written;
    std::vector<std::string> failures;

    bool Ok() const { return failures.empty(); }
    void Add(Report other) {
        written.insert(written.end(), std::make_move_iterator(other.written.begin()),
                       std::make_move_iterator(other.written.end()));
        failures.insert(failures.end(), std::make_move_iterator(other.failures.begin()),
                        std::make_move_iterator(other.failures.end()));
    }
    void Add(const Result<>& result) {
        if (!result) failures.push_back(result.Error());
    }
};

}  // namespace trendora::host
