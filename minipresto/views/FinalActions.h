// What a MiniPRESTO page handler owes the archive and the page on every way out of a step (status
// refreshed, analysis record kept or dropped), held as one object from before the step starts.
#pragma once

#include <utility>

template <class Actions> class FinalActions {
public:
    explicit FinalActions(Actions actions) : actions_(std::move(actions)) {}
    // The normal way out: a failure of the actions themselves reaches the caller as usual.
    void Run() {
        done_ = true;
        actions_();
    }
    // The way out of an exception: the actions still run; a second failure among them cannot travel
    // on, because the step's exception is already on its way to the application guard, which shows it.
    ~FinalActions() {
        if (done_)
            return;
        try {
            actions_();
        } catch (...) {
        }
    }
    FinalActions(const FinalActions&) = delete;
    FinalActions& operator=(const FinalActions&) = delete;

private:
    Actions actions_;
    bool done_ = false;
};
