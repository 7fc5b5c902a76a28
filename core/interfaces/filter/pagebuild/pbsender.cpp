// pagebuild's page sender: the parts of the pages go to alpha in blocks from
// a thread of their own, so that reading the next page from the interpreter
// never waits on the round trips of the blocks before it.
//
// The client handle is used by one thread at a time: the sender holds it
// while anything is queued or in transfer, and every other call to alpha
// waits until the queue is empty (pb_client).  A part that alpha refuses, or
// a call that fails, stops the sender: nothing queued after it is stored,
// and the next wait ends the run the way the failed store always did.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "pagebuild/pagebuild.h"
#include "proto/alpha_clnt.h"

namespace {

// Parts queued before the reader waits: a few pages of look-ahead.
constexpr size_t QUEUE_LIMIT = 8;

struct Part {
    std::string user;
    long faxid;
    int page, code;
    long blocksize;
    std::string data;
};

} // namespace

struct PbSender {
    CLIENT* client;
    std::mutex lock;
    std::condition_variable work, done;
    std::deque<Part> queue;
    bool busy = false;     // a part is in transfer
    bool stopping = false; // the thread is to end once the queue is empty
    int failure = 0;       // a_put_page_data_lib's result that stopped the sender
    bool reported = false; // its fatal lines are written
    std::thread thread;

    explicit PbSender(CLIENT* c) : client(c) { thread = std::thread([this] { run(); }); }

    void run() {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            work.wait(l, [&] { return stopping || (!queue.empty() && failure == 0); });
            if (queue.empty() || failure != 0) break;
            Part p = std::move(queue.front());
            queue.pop_front();
            busy = true;
            l.unlock();
            int rc = a_put_page_data_lib(client, p.user.c_str(), p.faxid, p.page, p.code,
                                         p.data.data(), static_cast<long>(p.data.size()),
                                         p.blocksize);
            l.lock();
            busy = false;
            if (rc != 0) {
                failure = rc;
                queue.clear();
            }
            done.notify_all();
        }
    }

    // Until every queued part is answered or the sender stopped; its failure.
    int drain() {
        std::unique_lock<std::mutex> l(lock);
        done.wait(l, [&] { return failure != 0 || (queue.empty() && !busy); });
        return failure;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> l(lock);
            stopping = true;
        }
        work.notify_all();
        if (thread.joinable()) thread.join();
    }
};

namespace {

// The lines of a failed store; once.
void report(PbRun& run) {
    PbSender& s = *run.sender;
    if (s.failure == 0 || s.reported) return;
    s.reported = true;
    pb_log(4, "$ps.rpc_call_failed: a_put_page_data_lib %hd $EC_%hd", static_cast<short>(s.failure),
           static_cast<short>(s.failure));
    fprintf(stderr, "rpc_call_failed: a_put_page_data_lib\n");
}

} // namespace

void pb_store_part(PbRun& run, const unsigned char* data, long length, int code, long blocksize) {
    if (!run.sender) run.sender = new PbSender(run.client);
    PbSender& s = *run.sender;
    Part p{run.user, run.faxid, run.page_count, code, blocksize,
           std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length))};
    {
        std::unique_lock<std::mutex> l(s.lock);
        s.done.wait(l, [&] { return s.failure != 0 || s.queue.size() < QUEUE_LIMIT; });
        if (s.failure == 0) {
            s.queue.push_back(std::move(p));
            s.work.notify_one();
            return;
        }
    }
    report(run);
    pb_fatal_exit(run);
}

void pb_wait_stored(PbRun& run) {
    if (!run.sender || run.sender->drain() == 0) return;
    report(run);
    pb_fatal_exit(run);
}

void pb_end_sender(PbRun& run) {
    if (!run.sender) return;
    // What was queued before the end is stored, as it would have been
    // before the run went on reading.
    run.sender->drain();
    report(run);
    run.sender->stop();
}

CLIENT* pb_client(PbRun& run) {
    pb_wait_stored(run);
    return run.client;
}
