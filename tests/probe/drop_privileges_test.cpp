// The helper's refusal to run setuid or setgid: decided from the IDs, and seen for real with a
// copy of the helper made setuid root and started by the unprivileged user (needs root).

#include "probe/drop_privileges.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <string>

#include "../platform/linux/private_network.h"
#include "open_folder.h"

namespace hop {
namespace {

TEST(ProbeHelperIds, RefusesWhenTheRealAndEffectiveIdsDiffer) {
    struct id_case {
        const char* what;
        process_ids ids;
        bool setuid;
    };
    const id_case cases[] = {
        {"root", {0, 0, 0, 0}, false},
        {"a user", {1000, 1000, 100, 100}, false},
        {"setuid root", {1000, 0, 100, 100}, true},
        {"setuid to another user", {1000, 1001, 100, 100}, true},
        {"setgid root", {1000, 1000, 100, 0}, true},
        {"setgid to another group", {1000, 1000, 100, 101}, true},
        {"root started from a setuid user program", {0, 1000, 0, 0}, true},
    };
    for (const id_case& c : cases) EXPECT_EQ(started_setuid(c.ids), c.setuid) << c.what;
}

// The copy's greeting and exit status when the unprivileged user starts it.
std::string run_as_nobody(const std::string& helper) {
    return test::run_unprivileged([&] {
        int status = 0;
        const std::string out = test::run_program(helper, {}, {}, status);
        return out + "exit " + (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "by signal");
    });
}

TEST(ProbeHelperIds, ACopyMadeSetuidOrSetgidRootRefusesToRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a setuid root copy of the helper";
    const test::open_folder folder;
    ASSERT_TRUE(folder.ready());
    struct statvfs where {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &where), 0);
    if (where.f_flag & ST_NOSUID) GTEST_SKIP() << folder.path() << " is mounted nosuid";

    // Without a bit the unprivileged user's helper starts, and lacks its socket.
    const std::string plain = folder.copy(HOPSCOPE_PROBE_HELPER, "plain", 0755);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(run_as_nobody(plain), "fatal 1\nexit 1");
    for (const mode_t bits : {04755, 02755, 06755}) {
        const std::string marked = folder.copy(HOPSCOPE_PROBE_HELPER, "marked-" + std::to_string(bits), bits);
        ASSERT_FALSE(marked.empty());
        EXPECT_EQ(run_as_nobody(marked), "refused setuid\nexit 1") << std::oct << bits;
    }
}

} // namespace
} // namespace hop
