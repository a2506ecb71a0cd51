#pragma once
// Giving up everything the helper was started with once its raw socket is open.

#include <string>

namespace hop {

// Clears every capability (effective, permitted, inheritable, ambient), forbids gaining any
// again through exec (PR_SET_NO_NEW_PRIVS) and makes the process undumpable, so that no one
// can attach to it and take the raw socket. The user and group IDs are left as they are: the
// helper is never setuid. False, with `error` saying which step failed, when any step fails;
// the helper then must not go on.
bool drop_privileges(std::string& error);

} // namespace hop
