#include "stdenv/trusthosts.h"

#include <netdb.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// How long a resolved address list stays good before it is renewed.
constexpr std::chrono::seconds REFRESH{300};
const char ENV_GROUP[] = "QX_TRUSTED_HOSTS";
const char ASKED_GROUP[] = "asked";

struct Host {
    std::vector<sockaddr_storage> addresses;
    bool resolved = false;
};

struct Cache {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::string, std::set<std::string>> groups;
    std::map<std::string, Host> hosts;
    std::string env_value;
    bool env_seen = false;
    bool thread_started = false;
    bool pending = false; // a name waits for its first resolution
};

Cache& cache() {
    static Cache* c = new Cache; // never destroyed: the resolver may outlive main
    return *c;
}

std::vector<sockaddr_storage> resolve(const std::string& name, int flags = 0) {
    std::vector<sockaddr_storage> out;
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return out;
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, ai->ai_addr, std::min<size_t>(ai->ai_addrlen, sizeof ss));
        out.push_back(ss);
    }
    freeaddrinfo(found);
    return out;
}

// The resolver: names without addresses first, all of them every REFRESH.
void resolver() {
    Cache& c = cache();
    std::unique_lock<std::mutex> lock(c.mutex);
    auto next_full = std::chrono::steady_clock::now() + REFRESH;
    for (;;) {
        c.wake.wait_until(lock, next_full, [&] { return c.pending; });
        bool full = std::chrono::steady_clock::now() >= next_full;
        if (full) next_full = std::chrono::steady_clock::now() + REFRESH;
        std::vector<std::string> names;
        for (const auto& [name, host] : c.hosts)
            if (full || !host.resolved) names.push_back(name);
        c.pending = false;
        lock.unlock();
        std::map<std::string, std::vector<sockaddr_storage>> found;
        for (const auto& name : names)
            found[name] = resolve(name);
        lock.lock();
        for (auto& [name, addresses] : found) {
            auto it = c.hosts.find(name);
            if (it == c.hosts.end()) continue;
            it->second.addresses = std::move(addresses);
            it->second.resolved = true;
        }
    }
}

// Under the lock: the names of a group changed.
void set_group(Cache& c, const std::string& group, const std::set<std::string>& names) {
    c.groups[group] = names;
    for (const auto& name : names) {
        if (c.hosts.count(name) != 0) continue;
        // An address written as numbers needs no lookup: it holds at once.
        Host h;
        h.addresses = resolve(name, AI_NUMERICHOST);
        h.resolved = !h.addresses.empty();
        c.pending = c.pending || !h.resolved;
        c.hosts[name] = h;
    }
    // Names no group holds any more are forgotten.
    for (auto it = c.hosts.begin(); it != c.hosts.end();) {
        bool held = false;
        for (const auto& [g, members] : c.groups)
            held = held || members.count(it->first) != 0;
        it = held ? std::next(it) : c.hosts.erase(it);
    }
    if (!c.thread_started) {
        c.thread_started = true;
        std::thread(resolver).detach();
    }
    if (c.pending) c.wake.notify_all();
}

std::set<std::string> split_words(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    for (char ch : text + " ") {
        if (ch == ' ' || ch == '\t') {
            if (!word.empty()) words.insert(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    return words;
}

// Under the lock: follows a change of QX_TRUSTED_HOSTS.
void check_env(Cache& c) {
    const char* value = std::getenv("QX_TRUSTED_HOSTS");
    std::string text = value != nullptr ? value : "";
    if (c.env_seen && text == c.env_value) return;
    c.env_seen = true;
    c.env_value = text;
    set_group(c, ENV_GROUP, split_words(text));
}

bool matches(const Host& host, const sockaddr* caller) {
    for (const auto& ss : host.addresses)
        if (same_host(caller, reinterpret_cast<const sockaddr*>(&ss))) return true;
    return false;
}

} // namespace

void srv_trust_hosts(const std::string& group, const std::vector<std::string>& hosts) {
    std::set<std::string> names;
    for (const auto& h : hosts)
        if (!h.empty()) names.insert(h);
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    set_group(c, group, names);
}

void srv_trust_start() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    check_env(c);
}

bool trusted_address(const sockaddr* caller) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    check_env(c);
    for (const auto& [group, names] : c.groups) {
        if (group == ASKED_GROUP) continue;
        for (const auto& name : names) {
            auto it = c.hosts.find(name);
            if (it != c.hosts.end() && matches(it->second, caller)) return true;
        }
    }
    return false;
}

bool address_of_host(const sockaddr* caller, const std::string& host) {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.hosts.find(host);
    if (it == c.hosts.end()) {
        std::set<std::string> asked = c.groups[ASKED_GROUP];
        asked.insert(host);
        set_group(c, ASKED_GROUP, asked);
        return false;
    }
    return matches(it->second, caller);
}

bool same_host(const sockaddr* a, const sockaddr* b) {
    auto v4 = [](const sockaddr* sa, in_addr* out) {
        if (sa->sa_family == AF_INET) {
            *out = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr;
            return true;
        }
        if (sa->sa_family == AF_INET6) {
            auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
            if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
                std::memcpy(&out->s_addr, &in6->sin6_addr.s6_addr[12], 4);
                return true;
            }
        }
        return false;
    };
    in_addr x{}, y{};
    if (v4(a, &x) && v4(b, &y)) return x.s_addr == y.s_addr;
    if (a->sa_family == AF_INET6 && b->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr,
                           sizeof(in6_addr)) == 0;
    return false;
}
