// The trusted hosts: numbers hold at once, names once the background
// lookup has answered, and a changed list replaces the old one.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "stdenv/trusthosts.h"

namespace {

sockaddr_in v4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

bool trusted(const char* address) {
    sockaddr_in a = v4(address);
    return trusted_address(reinterpret_cast<const sockaddr*>(&a));
}

template <class F> bool within(double seconds, F ok) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(TrustedHosts, NumbersAtOnceNamesInTheBackgroundChangesReplace) {
    setenv("QX_TRUSTED_HOSTS", "192.0.2.77  198.51.100.5", 1);
    EXPECT_TRUE(trusted("192.0.2.77"));
    EXPECT_TRUE(trusted("198.51.100.5"));
    EXPECT_FALSE(trusted("192.0.2.78"));
    // A name: trusted once its lookup (in /etc/hosts here) has answered.
    setenv("QX_TRUSTED_HOSTS", "localhost", 1);
    EXPECT_FALSE(trusted("192.0.2.77")) << "the old list still holds";
    EXPECT_TRUE(within(5, [] { return trusted("127.0.0.1"); }));
    unsetenv("QX_TRUSTED_HOSTS");
    EXPECT_FALSE(trusted("127.0.0.1"));

    // The hosts of a server's tables are a list of their own.
    srv_trust_hosts("tables", {"203.0.113.9"});
    EXPECT_TRUE(trusted("203.0.113.9"));
    srv_trust_hosts("tables", {});
    EXPECT_FALSE(trusted("203.0.113.9"));
    // A host only asked about is not trusted for that.
    sockaddr_in a = v4("127.0.0.1");
    EXPECT_TRUE(within(5, [&] {
        return address_of_host(reinterpret_cast<const sockaddr*>(&a), "localhost");
    }));
    EXPECT_FALSE(trusted("127.0.0.1"));
}

} // namespace
