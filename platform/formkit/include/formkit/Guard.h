#pragma once
// Qt lets no exception leave an event handler or slot. Code run from the
// event loop goes through guarded(): an fbd::Error or std::exception that
// escapes it is shown in the toolkit's default error display, which tests
// observe through setErrorDisplayHandler.
#include "formkit/Export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace fk {

// What the default error display says about a failure: a Chinese headline
// that fits the kind of failure (no connection, connection lost, rows held
// by another user, a foreign database file, another database error, a
// picture, anything else), and the engine's or the conversion's own text as
// the detail below it. Column names and statements appear in the detail
// only.
struct ErrorText
{
    QString headline;
    QString detail;
    // The headline, and the detail below it after an empty line (the
    // headline alone when there is no detail).
    QString text() const;
};
FORMKIT_EXPORT ErrorText describeError(const std::exception &e);

// Runs fn; an exception that escapes it is shown through showError (the
// context is the object on whose behalf fn ran; may be null) as the text of
// describeError. Returns true when fn ran to its end.
FORMKIT_EXPORT bool guarded(QObject *context, const std::function<void()> &fn);

// The default error display: the message in an error box with an OK button
// (a MessageDlg of kind mtError, so a test's message handler sees it as
// well) unless an error display handler is set. The same message asked for
// again while it is still shown (from events the box runs) is not shown a
// second time.
FORMKIT_EXPORT void showError(const QString &message, QObject *context = nullptr);

// What the error display shows for an exception caught by guarded(); the
// context is the object given to guarded().
using ErrorDisplayHandler = std::function<void(const QString &message, QObject *context)>;
// Replaces the error display; returns the one set before (empty for the
// default box).
FORMKIT_EXPORT ErrorDisplayHandler setErrorDisplayHandler(ErrorDisplayHandler handler);

namespace detail {

template <typename F, typename Tuple, std::size_t... I>
constexpr bool invocablePrefix(std::index_sequence<I...>)
{
    return std::is_invocable_v<F &, std::tuple_element_t<I, Tuple>...>;
}

// Calls f with the longest prefix of the arguments in t that it accepts,
// as Qt does for a functor connected to a signal with more arguments.
template <std::size_t N, typename F, typename Tuple>
void callPrefix(F &f, Tuple &t)
{
    if constexpr (invocablePrefix<F, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>) { f(std::get<I>(t)...); }(
            std::make_index_sequence<N>{});
    } else if constexpr (N > 0) {
        callPrefix<N - 1>(f, t);
    } else {
        static_assert(sizeof(F) == 0, "the functor cannot take the signal's arguments");
    }
}

} // namespace detail

// Connects a signal to a functor that runs guarded. The connection ends
// with context, as QObject::connect's does.
template <typename Sender, typename Signal, typename Functor>
QMetaObject::Connection connectGuarded(Sender *sender, Signal signal, QObject *context, Functor fn)
{
    return QObject::connect(sender, signal, context, [context, fn = std::move(fn)](auto &&...args) mutable {
        auto t = std::forward_as_tuple(args...);
        guarded(context, [&] { detail::callPrefix<sizeof...(args)>(fn, t); });
    });
}

// Wraps a callback so that it runs guarded: for std::function event
// properties of the controls (onExit, onKeyDown, ...).
template <typename... Args>
std::function<void(Args...)> guardedCallback(QObject *context,
                                              std::type_identity_t<std::function<void(Args...)>> fn)
{
    QPointer<QObject> ctx(context);
    return [ctx, fn = std::move(fn)](Args... args) {
        guarded(ctx.data(), [&] { fn(args...); });
    };
}

// Runs a callback property of a control (if set) guarded, on a copy so that
// the callback may replace itself while it runs.
template <typename F, typename... Args>
void callGuarded(QObject *context, const F &callback, Args &&...args)
{
    if (!callback)
        return;
    F copy = callback;
    guarded(context, [&] { copy(std::forward<Args>(args)...); });
}

} // namespace fk
