#pragma once
// The core's one-shot Timer (session.hpp) as a Qt timer of the interface thread. Tests
// give the window timers they fire by hand instead.
#include <QTimer>
#include <functional>
#include <utility>

#include "session.hpp"

namespace tallyloom {

class QtTimer : public Timer {
public:
    QtTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire_) fire_();
        });
    }
    void start(int milliseconds, std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start(milliseconds);
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace tallyloom
