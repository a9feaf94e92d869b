#include "base/workers.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<unsigned> workerLimit{0};     // setWorkerLimit's cap, 0 for none
std::atomic<unsigned> workerOverride{0};  // setWorkerOverride's count, 0 for none

// Set while a thread runs tasks (the pool's threads, and the caller during a
// call): a parallel call made from a task runs inline.
thread_local bool inWorker = false;

unsigned availableWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// The threads that help the calling thread, started on first use and
// joined when the program ends. One call runs at a time; the calling thread
// takes tasks itself while it waits for the next one in order, so a small
// call costs little more than running it inline.
class WorkerPool {
public:
    static WorkerPool& instance() {
        static WorkerPool pool;
        return pool;
    }

    // Runs a call on the caller (worker 0) and the pool threads 1 .. workers - 1.
    void run(size_t n, const std::function<void(size_t, unsigned)>& fn,
             const std::function<void(size_t)>& inOrder, size_t window, unsigned workers) {
        std::lock_guard<std::mutex> oneCall(callMutex_);
        // More threads when a call wants more than have been started (the
        // affinity mask can grow); a call makes do with those there are.
        while (threads_.size() + 1 < workers) {
            try {
                threads_.emplace_back([this]() { loop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        workers = std::min<unsigned>(workers, static_cast<unsigned>(threads_.size()) + 1);
        Job job(n, fn, window, workers);
        std::unique_lock<std::mutex> lock(m_);
        job_ = &job;
        ++generation_;
        // One thread is woken now; each thread that joins wakes the next
        // while work is left, so a small call wakes few of them.
        wake_.notify_one();

        std::exception_ptr error;
        for (size_t i = 0; i < n; ++i) {
            while (!job.finished[i]) {
                if (job.claimable()) {
                    runTask(job, lock, 0);
                } else {
                    callerWaits_ = true;
                    done_.wait(lock);
                    callerWaits_ = false;
                }
            }
            if (i == job.errorIndex) {
                error = job.error;
                break;
            }
            lock.unlock();
            try {
                if (inOrder) inOrder(i);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) break;
            job.consumed = i + 1;
            if (window != 0) wake_.notify_all();
        }
        // No new tasks; wait for the ones still running elsewhere.
        job.stopped = true;
        callerWaits_ = true;
        done_.wait(lock, [&]() { return job.running == 0; });
        callerWaits_ = false;
        job_ = nullptr;
        lock.unlock();
        if (error) std::rethrow_exception(error);
    }

private:
    struct Job {
        Job(size_t count, const std::function<void(size_t, unsigned)>& f, size_t w, unsigned threads)
            : n(count), fn(f), window(w), workers(threads), finished(count, 0) {}
        size_t n;
        const std::function<void(size_t, unsigned)>& fn;
        size_t window;
        unsigned workers;     // threads taking part, the caller included
        unsigned joined = 0;  // pool threads that took part so far
        size_t next = 0;      // next task to start
        size_t consumed = 0;  // inOrder calls made
        size_t running = 0;   // tasks running on pool threads
        bool stopped = false;
        size_t errorIndex = SIZE_MAX;  // first task (in order) that threw
        std::exception_ptr error;
        std::vector<unsigned char> finished;

        bool claimable() const {
            return !stopped && next < n && next < errorIndex && (window == 0 || next < consumed + window);
        }
    };

    WorkerPool() = default;
    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs one task of job; called and returning with the lock held.
    void runTask(Job& job, std::unique_lock<std::mutex>& lock, unsigned worker) {
        const size_t i = job.next++;
        lock.unlock();
        std::exception_ptr error;
        try {
            job.fn(i, worker);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && i < job.errorIndex) {
            job.errorIndex = i;
            job.error = error;
        }
        job.finished[i] = 1;
    }

    void loop() {
        inWorker = true;
        uint64_t seen = 0;  // the call this thread last joined
        unsigned worker = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            // A thread joins a call while it has room for more threads, and
            // then keeps the worker number it got for the whole call.
            wake_.wait(lock, [&]() {
                if (quit_) return true;
                if (job_ == nullptr || !job_->claimable()) return false;
                return seen == generation_ ? worker != 0 : job_->joined + 1 < job_->workers;
            });
            if (quit_) return;
            Job& job = *job_;
            if (seen != generation_) {
                seen = generation_;
                worker = ++job.joined;
            }
            if (job.joined + 1 < job.workers && job.next + 1 < job.n) wake_.notify_one();
            ++job.running;
            runTask(job, lock, worker);
            --job.running;
            if (callerWaits_) done_.notify_one();
        }
    }

    std::mutex callMutex_;
    std::mutex m_;
    std::condition_variable wake_;  // pool threads wait for a task they may start
    std::condition_variable done_;  // the caller waits for a task to finish
    Job* job_ = nullptr;
    uint64_t generation_ = 0;  // calls made
    bool callerWaits_ = false;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

namespace {

// Gives advice on the whole pages of the given size inside a buffer.
void adviseWholePages(void* buffer, size_t bytes, uintptr_t page, int advice) {
    const uintptr_t a = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
    const uintptr_t b = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(page - 1);
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, advice);
}

}  // namespace

void releasePages(void* buffer, size_t bytes) {
#ifdef MADV_DONTNEED
    adviseWholePages(buffer, bytes, 4096, MADV_DONTNEED);
#else
    (void)buffer;
    (void)bytes;
#endif
}

void adviseLargePages(void* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
    adviseWholePages(buffer, bytes, uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

void adviseSmallPages(void* buffer, size_t bytes) {
#ifdef MADV_NOHUGEPAGE
    adviseWholePages(buffer, bytes, 4096, MADV_NOHUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

void setWorkerLimit(unsigned limit) { workerLimit = limit; }

void setWorkerOverride(unsigned n) { workerOverride = n; }

unsigned workerCount() {
    const unsigned forced = workerOverride;
    const unsigned n = forced != 0 ? forced : availableWorkers();
    const unsigned limit = workerLimit;
    return limit != 0 && limit < n ? limit : n;
}

unsigned workersFor(size_t n) {
    if (n < 2 || inWorker) return 1;
    const unsigned count = workerCount();
    return n < count ? static_cast<unsigned>(n) : count;
}

void parallelForOrdered(size_t n, const std::function<void(size_t, unsigned)>& fn,
                        const std::function<void(size_t)>& inOrder, size_t window) {
    const unsigned workers = workersFor(n);
    if (workers <= 1) {
        for (size_t i = 0; i < n; ++i) {
            fn(i, 0);
            if (inOrder) inOrder(i);
        }
        return;
    }
    inWorker = true;
    try {
        WorkerPool::instance().run(n, fn, inOrder, window, workers);
    } catch (...) {
        inWorker = false;
        throw;
    }
    inWorker = false;
}

void parallelFor(size_t n, const std::function<void(size_t)>& fn) {
    parallelForOrdered(
        n, [&fn](size_t i, unsigned) { fn(i); }, nullptr);
}
