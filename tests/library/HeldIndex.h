#pragma once

#include "Pellmar/index/Index.h"

#include <latch>
#include <memory>

// Keeps an Index's executor busy with a job that waits until released, so that the jobs
// submitted meanwhile queue behind it.
class HeldIndex {
public:
    explicit HeldIndex(Index& index) { index.run([gate = gate_](Index&) { gate->wait(); }); }
    ~HeldIndex() { release(); }
    HeldIndex(const HeldIndex&) = delete;
    HeldIndex& operator=(const HeldIndex&) = delete;

    void release()
    {
        if (!released_)
            gate_->count_down();
        released_ = true;
    }

private:
    std::shared_ptr<std::latch> gate_ = std::make_shared<std::latch>(1);
    bool released_ = false;
};
