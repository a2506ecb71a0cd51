#include "probe/prober_choice.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/data_dir.h"
#include "platform/linux/icmp_socket_prober.h"
#include "probe/helper_prober.h"

// The helper in the build tree.
#ifndef HOPSCOPE_BUILD_PROBE_HELPER
#define HOPSCOPE_BUILD_PROBE_HELPER ""
#endif

namespace hop {

namespace {

constexpr const char* helper_name = "hopscope-probe";

} // namespace

std::vector<std::string> probe_helper_candidates() {
    std::vector<std::string> paths;
    if (const std::string folder = program_folder(); !folder.empty()) {
        paths.push_back((std::filesystem::path(folder) / helper_name).string());
        // hopscope-qt lies in libexec/hopscope itself: its helper was the path above.
        const std::string installed = (std::filesystem::path(libexec_folder()) / helper_name).string();
        if (installed != paths.back()) paths.push_back(installed);
    }
    if (const std::string built = HOPSCOPE_BUILD_PROBE_HELPER; !built.empty()) paths.push_back(built);
    return paths;
}

std::unique_ptr<icmp_prober> open_icmp_prober(std::string& error) {
    std::string ignored;
    if (auto ping = icmp_socket_prober::open(icmp_socket_kind::datagram, ignored)) return ping;
    std::string raw_error;
    if (auto raw = icmp_socket_prober::open(icmp_socket_kind::raw, raw_error)) return raw;

    // The first helper there is names the one to give the capability to, and its failure is
    // the one told.
    std::string helper, first_error;
    int first_socket_error = 0;
    for (const std::string& path : probe_helper_candidates()) {
        if (access(path.c_str(), X_OK) != 0) continue;
        std::string helper_error;
        int socket_error = 0;
        if (auto prober = helper_prober::start(path, helper_error, socket_error)) return prober;
        if (helper.empty()) {
            helper = path;
            first_error = helper_error;
            first_socket_error = socket_error;
        }
    }
    // The trace adds how to allow ping sockets; this says what the helper needs. Only a helper
    // refused its socket lacks the capability; one that failed otherwise says why.
    if (helper.empty())
        error = raw_error + " (and no " + helper_name + " was found to probe for it)";
    else if (first_socket_error == EPERM || first_socket_error == EACCES)
        error = raw_error + " (to probe through the helper, run as root: setcap cap_net_raw+ep " + helper + ")";
    else
        error = raw_error + " (" + first_error + ")";
    return nullptr;
}

} // namespace hop
