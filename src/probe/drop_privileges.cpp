/*
 * Sheds the process's capabilities step by step, stopping at the first failure, and compares real
 * with effective IDs to detect a setuid or setgid start.
 */
#include "probe/drop_privileges.h"

#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hop {

namespace {

// Reads errno, so call it straight after the failing call; its constant false lets callers report
// and return in one statement.
bool failed(std::string& error, const char* step) {
    error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool drop_privileges(std::string& error) {
    // Ambient capabilities first: they would survive a clear of the other sets in a child.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return failed(error, "clearing the ambient capabilities");
    cap_t none = cap_init(); // every set empty
    if (none == nullptr) return failed(error, "cap_init");
    const int set = cap_set_proc(none);
    // cap_free may change errno, so cap_set_proc's value is kept across it for the message.
    const int saved = errno;
    cap_free(none);
    errno = saved;
    if (set != 0) return failed(error, "clearing the capabilities");
    // Once set, this flag cannot be unset, and children inherit it.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed(error, "PR_SET_NO_NEW_PRIVS");
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return failed(error, "PR_SET_DUMPABLE");
    return true;
}

process_ids current_ids() {
    process_ids ids;
    uid_t saved_uid = 0;
    gid_t saved_gid = 0;
    getresuid(&ids.real_uid, &ids.effective_uid, &saved_uid);
    getresgid(&ids.real_gid, &ids.effective_gid, &saved_gid);
    return ids;
}

bool started_setuid(const process_ids& ids) {
    // Real 1000 with effective 0 gives true; plain root, 0 and 0, gives false.
    return ids.real_uid != ids.effective_uid || ids.real_gid != ids.effective_gid;
}

} // namespace hop
