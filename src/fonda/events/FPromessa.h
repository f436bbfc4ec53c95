#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace FONDA {

// The result of an operation that completes later on the UI thread (a dialog closed, a picker done, a
// dictation ended).
// Then adds a continuation: it runs when the operation completes, or at once when it already has.
// Copies share one state. Not thread-safe: UI thread only, like the controls.
template <class T>
class FPromessa {
public:
    FPromessa() : state_(std::make_shared<State>()) {}

    bool IsDone() const { return state_->value.has_value(); }
    // The value; throws std::logic_error before completion.
    const T& Value() const
    {
        if (!state_->value)
            throw std::logic_error("FAsync: not completed yet");
        return *state_->value;
    }

    const FPromessa& Then(std::function<void(const T&)> next) const
    {
        if (!next)
            return *this;
        if (state_->value)
            next(*state_->value);
        else
            state_->next.push_back(std::move(next));
        return *this;
    }

    // Completes once; later calls are ignored.
    void Complete(T value) const
    {
        if (state_->value)
            return;
        state_->value = std::move(value);
        auto next = std::move(state_->next);
        state_->next.clear();
        for (auto& step : next)
            step(*state_->value);
    }

    static FPromessa Done(T value)
    {
        FPromessa async;
        async.Complete(std::move(value));
        return async;
    }

private:
    struct State {
        std::optional<T> value;
        std::vector<std::function<void(const T&)>> next;
    };
    std::shared_ptr<State> state_;
};

// Completion without a value.
template <>
class FPromessa<void> {
public:
    FPromessa() : inner_() {}
    bool IsDone() const { return inner_.IsDone(); }
    const FPromessa& Then(std::function<void()> next) const
    {
        if (next)
            inner_.Then([next = std::move(next)](const bool&) { next(); });
        return *this;
    }
    void Complete() const { inner_.Complete(true); }
    static FPromessa Done()
    {
        FPromessa async;
        async.Complete();
        return async;
    }

private:
    FPromessa<bool> inner_;
};

} // namespace FONDA
