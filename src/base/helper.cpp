#include "base/helper.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

static void toFileStatus(const struct stat& st, FileStatus* out) {
    unsigned int type = 0;
    if (S_ISDIR(st.st_mode)) type = kModeDirectory;
    else if (S_ISREG(st.st_mode)) type = kModeRegular;
    out->st_mode = type | (st.st_mode & 0777);
    out->st_size = static_cast<int64_t>(st.st_size);
}

int _stat(const char* path, FileStatus* out) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return -1;
    toFileStatus(st, out);
    return 0;
}

int statAt(int directory, const char* name, FileStatus* out) {
    struct stat st;
    if (name == nullptr || ::fstatat(directory, name, &st, 0) != 0) return -1;
    toFileStatus(st, out);
    return 0;
}

int _mkdir(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

uint8_t clamp(int v) {
    if (v < 0) return 0;
    if (v > 255) return 255;
    return static_cast<uint8_t>(v);
}

std::string base36(int v) {
    // Work in 64 bits so that the most negative int has a positive counterpart.
    long long n = v;
    std::string sign;
    if (n < 0) {
        sign = "-";
        n = -n;
    }
    std::string digits;
    do {
        int d = static_cast<int>(n % 36);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        n /= 36;
    } while (n > 0);
    return sign + digits;
}

int base10(const char* text) {
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    unsigned int value = 0;  // unsigned: overlong names wrap instead of overflowing
    for (;; ++text) {
        char c = *text;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
        else break;
        value = value * 36u + static_cast<unsigned int>(d);
    }
    int result = static_cast<int>(value);
    return negative ? static_cast<int>(0u - value) : result;
}

void printProgress(unsigned int current, unsigned int total) {
    static float lastp = -10;
    static int lastt = 0;
    if (current == 0) {
        lastp = -10;
        lastt = 0;
    }
    int now = static_cast<int>(time(nullptr));
    if (now <= lastt && current != total) return;
    // A total of 0 only comes with current 0 (an empty loop); report it as done.
    double p = total == 0 ? 100.0 : double(current) / double(total) * 100.0;
    if (p > lastp + 0.99 || current == total) {
        printf("[%.2f%%]\n", p);
        fflush(stdout);
        lastt = now;
        lastp = static_cast<float>(p);
    }
}

static bool hasType(const char* path, unsigned int type) {
    FileStatus st;
    if (_stat(path, &st) != 0) return false;
    return (st.st_mode & kModeTypeMask) == type;
}

bool fileExists(const char* path) { return hasType(path, kModeRegular); }

bool dirExists(const char* path) { return hasType(path, kModeDirectory); }

bool isNumeric(const char* text) {
    if (*text == '-') {
        ++text;
        if (*text == '\0') return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

bool isAlphaWorld(const char* path) {
    size_t len = strlen(path);
    char* buffer = new char[len + 20];
    memcpy(buffer, path, len);
    memcpy(buffer + len, "/level.dat", 11);
    bool result = fileExists(buffer);
    delete[] buffer;
    return result;
}

// ---- Worker threads ----------------------------------------------------------

static std::atomic<unsigned> gWorkerLimit{0};

void setWorkerLimit(unsigned limit) { gWorkerLimit = limit; }

static unsigned availableWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void adviseLargePages(void* buffer, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Only the whole large pages inside the buffer.
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t a = (reinterpret_cast<uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t b = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

static std::atomic<unsigned> gWorkerOverride{0};

void setWorkerOverride(unsigned n) { gWorkerOverride = n; }

unsigned workerCount() {
    const unsigned forced = gWorkerOverride;
    const unsigned n = forced != 0 ? forced : availableWorkers();
    const unsigned limit = gWorkerLimit;
    return limit != 0 && limit < n ? limit : n;
}

// Set while a thread runs tasks (the pool's threads, and the caller during a
// call): a parallel call made from a task runs inline.
static thread_local bool tInWorker = false;

namespace {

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
    void run(size_t n, const std::function<void(size_t, unsigned)>& fn, const std::function<void(size_t)>& inOrder,
             size_t window, unsigned workers) {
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
        unsigned workers;      // threads taking part, the caller included
        unsigned joined = 0;   // pool threads that took part so far
        size_t next = 0;       // next task to start
        size_t consumed = 0;   // inOrder calls made
        size_t running = 0;    // tasks running on pool threads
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
        tInWorker = true;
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

unsigned workersFor(size_t n) {
    if (n < 2 || tInWorker) return 1;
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
    tInWorker = true;
    try {
        WorkerPool::instance().run(n, fn, inOrder, window, workers);
    } catch (...) {
        tInWorker = false;
        throw;
    }
    tInWorker = false;
}

void parallelFor(size_t n, const std::function<void(size_t)>& fn) {
    parallelForOrdered(n, [&fn](size_t i, unsigned) { fn(i); }, nullptr);
}
