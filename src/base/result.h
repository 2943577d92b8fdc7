#pragma once
// Result<T>: a value or an Error. Core code returns these; nothing throws
// across a library boundary. The protocol boundary turns them into the
// numeric answers callers expect (0, -1, -255, a reply code, YES/NO).
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace pf {

struct Error {
    int code = -1;      // errno, a protocol reply code, or -1 / -255
    QString message;    // the text shown to the user (lastError)
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_v); }
    const T &value() const & { return std::get<0>(m_v); }
    T &&value() && { return std::get<0>(std::move(m_v)); }
    T valueOr(T fallback) const { return ok() ? std::get<0>(m_v) : std::move(fallback); }
    T *operator->() { return &std::get<0>(m_v); }
    const T *operator->() const { return &std::get<0>(m_v); }
    T &operator*() { return std::get<0>(m_v); }
    const T &operator*() const { return std::get<0>(m_v); }

    const Error &error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

inline Result<void> success() { return {}; }
inline Error makeError(int code, QString message) { return Error{code, std::move(message)}; }
// An error from errno with the system's text, prefixed by what was being done.
Error errnoError(int err, const QString &what);

} // namespace pf
