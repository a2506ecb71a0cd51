#pragma once
// Giving up everything the helper was started with once its raw socket is open.

#include <sys/types.h>

#include <string>

namespace hop {

// Clears every capability (effective, permitted, inheritable, ambient), forbids gaining any
// again through exec (PR_SET_NO_NEW_PRIVS) and makes the process undumpable, so that no one
// can attach to it and take the raw socket. The user and group IDs are left as they are: the
// helper is never setuid. False, with `error` saying which step failed, when any step fails;
// the helper then must not go on.
bool drop_privileges(std::string& error);

// The user and group IDs a process runs with.
struct process_ids {
    uid_t real_uid = 0;
    uid_t effective_uid = 0;
    gid_t real_gid = 0;
    gid_t effective_gid = 0;
};
process_ids current_ids();

// Whether the helper was started through a setuid or setgid bit: its real and effective user
// or group IDs differ. It then refuses to run at all. Its one privilege is a capability given
// to the file; a setuid root helper would hold every privilege, and with them keep files and
// signals of the user who started it within reach of the requests it reads.
bool started_setuid(const process_ids& ids);

} // namespace hop
