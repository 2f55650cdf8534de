// The progress of a long job (reading a file, writing one, generating text) that runs off the
// window's thread, and the user's wish to cancel it.
//
// The job advances Done() towards Total() (bytes or nodes, whatever it counts) and calls
// CheckCancelled() now and then; the window reads both from its own thread and sets Cancel().
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

// Raised inside a job when the user cancelled it; the job leaves everything as it was before it began.
class ECancelled : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Cancelled"; }
};

class TProgress {
public:
    void SetTotal(uint64_t total) { FTotal.store(total, std::memory_order_relaxed); }
    void SetDone(uint64_t done) { FDone.store(done, std::memory_order_relaxed); }
    void Advance(uint64_t count) { FDone.fetch_add(count, std::memory_order_relaxed); }
    [[nodiscard]] uint64_t Total() const { return FTotal.load(std::memory_order_relaxed); }
    [[nodiscard]] uint64_t Done() const { return FDone.load(std::memory_order_relaxed); }

    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool Cancelled() const { return FCancelled.load(std::memory_order_relaxed); }
    void CheckCancelled() const
    {
        if (Cancelled())
            throw ECancelled();
    }

private:
    std::atomic<uint64_t> FTotal{0};
    std::atomic<uint64_t> FDone{0};
    std::atomic<bool> FCancelled{false};
};
