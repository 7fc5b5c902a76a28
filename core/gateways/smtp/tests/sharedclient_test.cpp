// The receiver's session threads share one alpha client: mail-user
// lookups and the texts of alpha statuses from many threads at once.
#include <atomic>
#include <cstring>
#include <thread>

#include "gwlib/gwconfig.h"
#include "gwlib/gwerror.h"
#include "gwlib/resolver.h"
#include "smtp_env.h"

namespace {

// Sets up one gateway user, takes an alpha status text as reference while still single-threaded,
// then has twelve threads repeat lookups and text fetches against the same initialised library.
// Mismatches go into one atomic counter, which is judged after the join.
class SharedClient : public smtptest::Host {};

TEST_F(SharedClient, ThreadsShareTheAlphaClientSafely) {
    put("SG_LDE", "0");
    put_gwu("anna@example.test", "4711");
    ResetGWConfig();
    unsetenv("QX_SMINST");
    ASSERT_EQ(LibCommonInit(), 0u);
    char expected[1024];
    GetErrorString(AlphaStatus(24), expected, sizeof expected);
    ASSERT_EQ(strncmp(expected, "QX18: ", 6), 0) << expected;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; i++) {
                if (t % 2) {
                    char text[1024];
                    GetErrorString(AlphaStatus(24), text, sizeof text);
                    if (strcmp(text, expected) != 0) wrong++;
                } else {
                    tagRESUSERDATA u;
                    int allowed = 0;
                    // The short circuit keeps u.FaxLineId from being read when the lookup has
                    // failed.
                    if (ResGetUserDataFromMailbox("SMTP", "anna@example.test", "", &u) != 0 ||
                        strcmp(u.FaxLineId, "4711") != 0)
                        wrong++;
                    // No gateway user was put for carl, so the call must succeed and still answer
                    // not allowed.
                    if (ResIsMailboxAllowed("carl@example.test", "SMTP", &allowed) != 0 || allowed)
                        wrong++;
                }
            }
        });
    // The threads must end before the counter is judged and the library shut down.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    LibCommonDeInit();
}

} // namespace
