#pragma once
// Runs a task to completion in a nested event loop, for the command line and tests (never for the
// screens). Unlike QCoro::waitFor, a failure of the task is thrown here instead of hanging.

#include <qcoro/qcorotask.h>

#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace detail {
template <typename T> struct RunState {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
};

template <typename T> QCoro::Task<void> runInto(RunState<T> *state, QCoro::Task<T> task) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      T value = co_await task;
      state->result = std::move(value);
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  state->loop.quit();
}
} // namespace detail

template <typename T> T runTask(QCoro::Task<T> task) {
  detail::RunState<T> state;
  auto runner = detail::runInto<T>(&state, std::move(task));
  if (!state.done) state.loop.exec();
  if (state.error) std::rethrow_exception(state.error);
  if constexpr (!std::is_void_v<T>) return std::move(*state.result);
}
