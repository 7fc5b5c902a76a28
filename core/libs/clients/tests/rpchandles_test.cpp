// The client-handle functions of the broker and the text-mode clients.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/qxutil.h"
#include "base/rpcsettings.h"
#include "clients/rpchandles.h"

TEST(RpcHandles, HostNames) {
    char text[36];
    setenv("ALPHAHOST", "docs.example", 1);
    EXPECT_STREQ(alpha_host(text), "docs.example");
    EXPECT_STREQ(alpha_host_net(text), "docs.example");
    setenv("ALPHAHOST", "localhost", 1);
    EXPECT_EQ(std::string(alpha_host_net(text)), std::string(localhostname()).substr(0, 35))
        << "localhost becomes the machine's name";
    setenv("OMEGAHOST", "a-host-name-that-is-longer-than-thirty-five-characters", 1);
    EXPECT_EQ(std::string(omega_host(text)).size(), 35u);
    unsetenv("ALPHAHOST");
    unsetenv("OMEGAHOST");
}

TEST(RpcHandles, CreationErrorsAndTheAlphaHandle) {
    setenv("QUORIXRPCPORT", "1", 1); // nothing listens there
    char error[256] = "x";
    EXPECT_EQ(create_alpha_client("127.0.0.1", error), nullptr);
    EXPECT_NE(std::string(error).find("127.0.0.1"), std::string::npos) << error;
    EXPECT_EQ(alpha_client(), nullptr);
    char text[256];
    EXPECT_STREQ(ClientRpcError(text, nullptr, "no handle"), "no handle");
    unsetenv("QUORIXRPCPORT");
}
