#pragma once

#include <NS/RunLoop.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One request answering every caller that asked while it ran. The first caller starts the request; callers that
// ask before its answer arrives only wait for that answer. When it arrives, each waiting caller is called once,
// in the order they asked, with the same result; a caller that asks after that (even from inside one of those
// callbacks) starts a new request. Used on the main thread only, where the records' answers arrive.
template <class Result> class SharedAnswer {
public:
    using Callback = std::function<void(Result)>;
    // Given the function to call once with the answer; it may call it before it returns.
    using Start = std::function<void(std::function<void(Result)> answer)>;

    // Adds `callback` (an empty one is allowed) to the callers of the running request, or starts one with `start`.
    void ask(Callback callback, const Start& start)
    {
        NS::assertMainThread("SharedAnswer::ask");
        auto state = m_state;
        state->waiting.push_back(std::move(callback));
        if (state->running)
            return;
        state->running = true;
        auto request = ++state->requests;
        start([state, request](Result result) {
            // An answer given twice, or for a request that was already answered, reaches nobody.
            if (!state->running || state->requests != request)
                return;
            auto waiting = std::exchange(state->waiting, {});
            state->running = false;
            for (auto& caller : waiting) {
                if (caller)
                    caller(result);
            }
        });
    }

    // True while a request is waiting for its answer.
    bool isRunning() const { return m_state->running; }

private:
    struct State {
        std::vector<Callback> waiting;
        bool running { false };
        std::uint64_t requests { 0 };
    };
    // Shared with the running request's answer, so an answer arriving after its owner is gone touches nothing freed.
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};
